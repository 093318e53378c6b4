#pragma once

#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "session/session.h"
#include "settings/settings_key.h"
#include "station/socket_status.h"
#include "ui/dialogkit/data_exchange.h"
#include "ui/dialogkit/event_table.h"
#include "ui/dialogkit/template_dialog.h"

namespace corvane::report {
class ReportFile;
class ReportWriter;
}  // namespace corvane::report

namespace corvane::station {
class Station;
struct StationSetup;
}  // namespace corvane::station

namespace corvane::ui {

class SerialPortSource;
class StationTile;
class WindowNotice;

// The station window (File > Station...): a production line's station, as
// `corvane-flash --watch` runs it, with one tile per socket and a foot line
// with the counts. Built from template 140; its exchange and event tables are
// in station_window_template.cpp. The station itself (sockets, sessions, jobs,
// records) is the station library's; the window chooses what it flashes
// where, starts and stops it, and draws what it reports. Opened modally from
// the main window, so the program's own Upgrade cannot be pressed while it is
// open; a device is never flashed by two jobs at once anyway, since each job
// locks its device. Everything here is touched on the UI thread only.
class StationWindow final : public TemplateDialog {
  Q_OBJECT

 public:
  // `sessions` makes the options of each socket's session: the program's
  // kind of HID bus and its serial ports, chosen once by the program.
  // `ports` is the program's source of the system's serial ports. The
  // choices the station last started with are read from the stored settings.
  StationWindow(std::function<SessionOptions()> sessions, SerialPortSource& ports, QWidget* parent = nullptr);
  ~StationWindow() override;

  void ControlsToMembers() override;
  void MembersToControls() override;

  // The event table's handlers.
  // Takes the controls' choices and starts the station on them; the tiles
  // of the last run give way to the new run's, and the choices are stored. Refused, with the reason in a
  // notice, without an image, without a socket, or when the report cannot
  // be opened (or is the image file).
  void OnStart();
  // Asks the station to stop: running jobs end at their next step; Start
  // comes back once they have.
  void OnStop();
  // The image file dialog of the upgrade windows; a dropped file is taken
  // as a chosen one.
  void OnBrowse();
  // A file to append the records to (JSON Lines, as corvane-flash --report).
  void OnChooseReport();
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  // The model the exchange binds.
  bool EveryUsbUnit() const { return everyUsbUnit_; }
  void SetEveryUsbUnit(bool every) { everyUsbUnit_ = every; }
  // USB device paths, separated by spaces.
  const std::string& UsbPaths() const { return usbPaths_; }
  void SetUsbPaths(std::string paths) { usbPaths_ = std::move(paths); }
  // The checked serial ports of the port list.
  const std::vector<std::string>& Ports() const { return ports_; }
  void SetPorts(std::vector<std::string> ports) { ports_ = std::move(ports); }
  const std::string& ImagePath() const { return imagePath_; }
  void SetImagePath(std::string path) { imagePath_ = std::move(path); }
  // 0 the application, 1 the boot loader.
  std::int32_t Kind() const { return kind_; }
  void SetKind(std::int32_t kind) { kind_ = kind; }
  const std::string& BaudRate() const { return baudRate_; }
  void SetBaudRate(std::string rate) { baudRate_ = std::move(rate); }
  const std::string& ReportPath() const { return reportPath_; }
  void SetReportPath(std::string path) { reportPath_ = std::move(path); }

  // What the choices make of a station's setup.
  station::StationSetup Setup() const;

  // True from a Start until the station has stopped.
  bool Running() const { return running_; }
  // The tiles, one per socket, in the station's order.
  const std::vector<StationTile*>& Tiles() const { return tiles_; }
  // The foot line: units passed and failed, units per hour, time since Start,
  // and the records the report did not take, if any.
  QString TallyText() const;
  // What a tile's click shows: the socket, its state, the whole reason and
  // the unit's log.
  QString Details(std::size_t tile) const;
  QString NoticeText() const;

 protected:
  bool InitWindow() override;
  void ConnectEventTable() override;
  void AddListItems() override;
  void Created() override;
  // A running station is stopped first: the window closes once it has.
  bool CanClose() const override { return !running_; }
  void CloseRefused(int result) override;

 private:
  static std::span<const ExchangeRow<StationWindow>> ExchangeTable();
  static std::span<const EventRow<StationWindow>> EventTable();

  void DropStation();
  void OnSocketChanged(std::size_t socket);
  void OnStopped();
  void OnStationNotice(std::size_t socket, const std::string& text);
  void ShowRunning(bool running);
  void ShowTally();
  void ClearTiles();
  StationTile* AddTile();
  void ShowDetails(std::size_t tile);
  void ShowNotice(const QString& text);
  void TakeImageFile(const std::string& path);
  // Brings the port list up to the system's ports (checked ones stay).
  void RefreshPortList();

  const std::function<SessionOptions()> sessions_;
  SerialPortSource& portSource_;
  // Open from the constructor on when the program's settings key is there.
  SettingsKey settingsKey_;

  bool everyUsbUnit_ = true;
  std::string usbPaths_;
  std::vector<std::string> ports_;
  std::string imagePath_;
  std::int32_t kind_ = 0;
  std::string baudRate_ = "9600";
  std::string reportPath_;

  // The run's records, while a run has them; the file outlives the writer.
  std::unique_ptr<report::ReportFile> reportFile_;
  std::unique_ptr<report::ReportWriter> writer_;
  std::unique_ptr<station::Station> station_;
  bool running_ = false;
  bool stopAsked_ = false;
  std::optional<int> pendingClose_;
  std::vector<StationTile*> tiles_;
  WindowNotice* notice_ = nullptr;
  int noticeCount_ = 0;
  // The foot line's time since Start goes on each second.
  QTimer tallyTimer_;
  // The system's serial ports the list holds besides the template's.
  std::vector<std::string> listedPorts_;
};

}  // namespace corvane::ui
