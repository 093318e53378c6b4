// Arrivals and removals on Windows: the window system's device-change
// messages (WM_DEVICECHANGE) for the HID interface class, sent to a
// message-only window of the thread that makes the notifier. That thread's Qt
// event loop dispatches its messages, so HidLink::OnDeviceChange runs there.
#include "hid/hid_device_notifier.h"

#include "base/windows_api.h"
#include <dbt.h>
extern "C" {
#include <hidsdi.h>
}

#include "hid/hid_link.h"

namespace corvane {

namespace {

constexpr char kWindowClass[] = "CorvaneHidDeviceChanges";

// The message-only window and its registration for HID interface events;
// both go with the notifier, its parent.
class DeviceChangeWindow final : public QObject {
 public:
  DeviceChangeWindow(HidLink& link, QObject* parent) : QObject(parent), link_(link) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &DeviceChangeWindow::Procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    // A second notifier finds the class in place.
    if (!RegisterClassExA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;
    window_ = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!window_) return;
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidD_GetHidGuid(&filter.dbcc_classguid);
    registration_ = RegisterDeviceNotificationA(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  }

  ~DeviceChangeWindow() override {
    if (registration_) UnregisterDeviceNotification(registration_);
    if (window_) DestroyWindow(window_);
  }

  DeviceChangeWindow(const DeviceChangeWindow&) = delete;
  DeviceChangeWindow& operator=(const DeviceChangeWindow&) = delete;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE) {
      auto* self = reinterpret_cast<DeviceChangeWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
      if (self) self->OnDeviceChange(wParam, lParam);
      return TRUE;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }

  void OnDeviceChange(WPARAM event, LPARAM data) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    if (!header || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return;
    const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(header);
    // Interface paths name the same interface in any case; the link knows it
    // by the spelling the enumeration gave.
    std::string path = record->dbcc_name;
    const std::string& known = link_.DevicePath();
    if (!known.empty() && lstrcmpiA(path.c_str(), known.c_str()) == 0) path = known;
    link_.OnDeviceChange(event == DBT_DEVICEARRIVAL ? HidDeviceEvent::Arrival : HidDeviceEvent::Removal, path);
  }

  HidLink& link_;
  HWND window_ = nullptr;
  HDEVNOTIFY registration_ = nullptr;
};

}  // namespace

HidDeviceNotifier::HidDeviceNotifier(HidLink& link, QObject* parent) : QObject(parent), link_(link) {
  new DeviceChangeWindow(link_, this);
}

// The window system delivers each change as it happens; the bus keeps none.
void HidDeviceNotifier::DeliverChanges() {
  for (const HidDeviceChange& change : link_.Bus().TakeChanges()) link_.OnDeviceChange(change.event, change.path);
}

}  // namespace corvane
