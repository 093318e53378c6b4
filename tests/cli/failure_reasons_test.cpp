// corvane-flash's words beside the log: each failure's reason on standard
// error, with its exit status, while standard output stays exactly the log.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "jobs/device_lock.h"
#include "jobs/log_text.h"
#include "serial/device_claim.h"
#include "tests/support/temp_folder.h"
#include "tools/devsim/serial_device_sim.h"
#include "tools/devsim/usb_virtual_device.h"

namespace corvane::testing {
namespace {

namespace lt = log_text;

// The user nobody: what only a file's owner may open, it may not.
constexpr uid_t kNobody = 65534;

// One row's world: an image, a per-user folder of its own, and whatever the
// row sets up (a device, a lock held), kept until the run is over.
struct Scene {
  Scene() {
    ::chmod(folder.Path().c_str(), 0755);  // for a run as nobody
    // 300 bytes of image give the rows that do not name a file of their own something valid to
    // pass.
    image = folder.WriteFile("app.bin", PatternBytes(300));
    // The child looks for its port map under this folder, so links in the real user's
    // configuration cannot change a result. An inherited CORVANE_HID_BUS is dropped for the same
    // reason; only UseBus sets it again.
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(folder.File("config")));
    environment.remove("CORVANE_HID_BUS");
  }
  // Changes only the environment handed to the child, so it has to be called before the program is
  // started.
  void UseBus(const std::string& bus) { environment.insert("CORVANE_HID_BUS", QString::fromStdString(bus)); }
  std::string PortMapEntry(const std::string& name) const { return folder.File("config") + "/corvane/ports/" + name; }
  // Links `name` in the port map to `target`, which need not exist.
  void MapPort(const std::string& name, const std::string& target) const {
    // The folders may already be there, so several names can be mapped in one scene; mapping the
    // same name twice throws, because create_symlink does not replace an entry.
    std::filesystem::create_directories(folder.File("config") + "/corvane/ports");
    std::filesystem::create_symlink(target, PortMapEntry(name));
  }

  // A simulated serial device, answering at once.
  devsim::SerialDeviceSim& SerialDevice(devsim::SerialDeviceOptions options = {}) {
    // A second call would destroy the first simulator, so the returned reference is good until
    // then or until the scene ends.
    serial = std::make_unique<devsim::SerialDeviceSim>(std::move(options));
    EXPECT_TRUE(serial->Start());
    return *serial;
  }
  // A simulated USB device on a virtual bus in the folder.
  devsim::VirtualUsbDevice& UsbDevice(devsim::UsbDeviceOptions options = {}) {
    // The bus is a folder inside the scene's own, and the child is pointed at it once the device
    // has been started.
    usb = std::make_unique<devsim::VirtualUsbDevice>(folder.File("bus"), "corvane-vx300", std::move(options));
    std::string error;
    EXPECT_TRUE(usb->Start(error)) << error;
    UseBus(folder.File("bus"));
    return *usb;
  }
  // The child runs as a user who may open only what anyone may: as root,
  // whom no file mode stops, it becomes nobody, and what it must reach as
  // its own becomes nobody's.
  void Unprivileged(const std::vector<std::string>& itsOwn) {
    // Without root the child keeps the current user, whom file modes do stop, so nothing needs to
    // change and `unprivileged` stays false.
    if (::geteuid() != 0) return;
    unprivileged = true;
    // lchown acts on the path itself, so a symbolic link in the list would change owner and its
    // target would not.
    for (const std::string& path : itsOwn) EXPECT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path;
  }

  // Runs before the members are destroyed, so the planted paths are still known; a path that has
  // already gone is no problem, as the result of unlink is ignored.
  ~Scene() {
    for (const std::string& path : planted) ::unlink(path.c_str());
  }

  // Members are destroyed in reverse order, and this order matters: the locks and the claim go
  // first, then the simulators, and the folder they work in goes last.
  TempFolder folder;
  std::string image;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  bool unprivileged = false;
  std::unique_ptr<devsim::SerialDeviceSim> serial;
  std::unique_ptr<devsim::VirtualUsbDevice> usb;
  std::unique_ptr<QLockFile> serialLock;
  std::unique_ptr<DeviceClaim> serialClaim;
  std::unique_ptr<DeviceLock> usbLock;
  // Files put where every account may write, removed at the end.
  std::vector<std::string> planted;
};

// Holds the command line together with what must come of it, since both contain paths that are
// known only after the scene is set up.
struct Expected {
  QStringList arguments;
  int exitCode;
  std::string out;
  std::string err;
};

// `set` prepares the scene and returns the expectation. Whatever must outlast the call, such as a
// held lock, has to be stored in the scene, because the program runs only after `set` has
// returned.
struct Row {
  const char* name;
  std::function<Expected(Scene&)> set;
};

// The lock file Qt SerialPort takes for a device: LCK.. and the path after
// /dev/ with '/' as '_', in the first lock folder.
std::string SerialLockPath(std::string device) {
  // /dev/pts/3 becomes /var/lock/LCK..pts_3. The path must begin with /dev/, as the first five
  // characters are dropped without a look at them.
  device = device.substr(std::string("/dev/").size());
  std::replace(device.begin(), device.end(), '/', '_');
  return "/var/lock/LCK.." + device;
}

// This program, as a lock file names it.
std::string ThisProcess() {
  // The rows hold their locks in the test process itself, so this is the holder that the child, a
  // separate process, has to name.
  return "process " + std::to_string(::getpid()) + " (" + QCoreApplication::applicationName().toStdString() + ")";
}

const std::string kNoPort = "/dev/corvane-missing";
// Has to stay below kNoPort: both strings are built at start-up in the order they are defined.
const std::string kNoPortReason =
    "corvane-flash: " + kNoPort + " does not exist: check the path; corvane-flash --list shows the serial ports\n";

// The functions run only when the test calls them, so building this table starts no device and
// takes no lock.
const Row kRows[] = {
    {"a port path that names nothing",
     [](Scene& s) {
       return Expected{{"--port", QString::fromStdString(kNoPort), QString::fromStdString(s.image)},
                       1, lt::kCantOpenPort, kNoPortReason};
     }},
    {"--quiet: nothing on standard error",
     [](Scene& s) {
       // Only the words on standard error go away; the exit status and the log line are those of
       // the row above.
       return Expected{{"--quiet", "--port", QString::fromStdString(kNoPort), QString::fromStdString(s.image)},
                       1, lt::kCantOpenPort, ""};
     }},
    {"--verbose: the system's words, then the reason",
     [](Scene& s) {
       return Expected{{"--verbose", "--port", QString::fromStdString(kNoPort), QString::fromStdString(s.image)},
                       1, lt::kCantOpenPort,
                       "corvane-flash: cannot open port " + kNoPort + ": No such file or directory\n" + kNoPortReason};
     }},
    {"COMn with no port map entry and no such /dev/ttyS",
     [](Scene& s) {
       // COMn stands for /dev/ttyS(n-1) when no link exists, so COM200 is shown as /dev/ttyS199.
       return Expected{{"--port", "COM200", QString::fromStdString(s.image)}, 1, lt::kCantOpenPort,
                       "corvane-flash: COM200 (/dev/ttyS199: no port-map link) does not exist: link your adapter "
                       "as COM200 (ln -sf /dev/ttyUSB0 " + s.PortMapEntry("COM200") +
                           ") or choose its device path; corvane-flash --list shows the serial ports\n"};
     }},
    {"COMn whose port-map link points nowhere (a simulator stopped)",
     [](Scene& s) {
       // The target is never created. The message shows the link and where it leads, not
       // /dev/ttyS1, so a broken link is reported as such and not passed over for the numbered
       // port.
       s.MapPort("COM2", s.folder.File("stopped-simulator"));
       return Expected{{"--port", "COM2", QString::fromStdString(s.image)}, 1, lt::kCantOpenPort,
                       "corvane-flash: COM2 (" + s.PortMapEntry("COM2") + " -> " + s.folder.File("stopped-simulator") +
                           ": points nowhere) does not exist: link your adapter as COM2 (ln -sf /dev/ttyUSB0 " +
                           s.PortMapEntry("COM2") + ") or choose its device path; corvane-flash --list shows the "
                           "serial ports\n"};
     }},
    {"a port that another program has locked",
     [](Scene& s) {
       const std::string port = s.SerialDevice().SlavePath();
       // Kept in the scene because a local QLockFile would let go of the lock when this function
       // returns, before the program runs.
       s.serialLock = std::make_unique<QLockFile>(QString::fromStdString(SerialLockPath(port)));
       EXPECT_TRUE(s.serialLock->tryLock(0));
       return Expected{{"--port", QString::fromStdString(port), QString::fromStdString(s.image)}, 1, lt::kCantOpenPort,
                       "corvane-flash: " + port + " is in use by " + ThisProcess() +
                           ": wait until it has finished, or close it\n"};
     }},
    {"a port whose claim another program holds",
     [](Scene& s) {
       const std::string port = s.SerialDevice().SlavePath();
       // The claim is a different obstacle from the lock file in the row above, yet the user must
       // read the same sentence for both.
       s.serialClaim = std::make_unique<DeviceClaim>();
       EXPECT_TRUE(s.serialClaim->Take(port));
       return Expected{{"--port", QString::fromStdString(port), QString::fromStdString(s.image)}, 1, lt::kCantOpenPort,
                       "corvane-flash: " + port + " is in use by " + ThisProcess() +
                           ": wait until it has finished, or close it\n"};
     }},
    {"a port the user may not open",
     [](Scene& s) {
       const std::string port = s.SerialDevice().SlavePath();
       // Mode 0 is enough to stop an ordinary user. Root would pass it, which is why the next line
       // turns the child into nobody; the empty list leaves the port with its present owner.
       EXPECT_EQ(::chmod(port.c_str(), 0), 0);
       s.Unprivileged({});
       return Expected{{"--port", QString::fromStdString(port), QString::fromStdString(s.image)}, 1, lt::kCantOpenPort,
                       "corvane-flash: you may not open " + port +
                           " (Permission denied): add yourself to the dialout group (sudo usermod -aG dialout "
                           "$USER) and log in again\n"};
     }},
    {"a device that does not greet back",
     [](Scene& s) {
       devsim::SerialDeviceOptions options;
       // The device does answer, but with the wrong byte. The port has been opened by then, so the
       // log ends in kUpdatingAbort and not in kCantOpenPort.
       options.replyToHello = std::optional<std::uint8_t>('X');
       const std::string port = s.SerialDevice(options).SlavePath();
       return Expected{{"--port", QString::fromStdString(port), QString::fromStdString(s.image)}, 1, lt::kUpdatingAbort,
                       "corvane-flash: the device on " + port +
                           " did not answer the greeting: check that it is connected to this port and waits in its "
                           "boot loader (power-cycle it into its boot loader)\n"};
     }},
    {"a device on a port-map name that does not greet back",
     [](Scene& s) {
       devsim::SerialDeviceOptions options;
       options.replyToHello = std::optional<std::uint8_t>('X');
       const std::string port = s.SerialDevice(options).SlavePath();
       // The name is mapped to a working port here, so the reason shows the name first and the
       // real path in brackets.
       s.MapPort("COM3", port);
       return Expected{{"--port", "COM3", QString::fromStdString(s.image)}, 1, lt::kUpdatingAbort,
                       "corvane-flash: the device on COM3 (" + port +
                           ") did not answer the greeting: check that it is connected to this port and waits in its "
                           "boot loader (power-cycle it into its boot loader)\n"};
     }},
    {"an image file that is not there",
     [](Scene& s) {
       // The serial device is present and would answer, which leaves the missing file as the only
       // cause of the failure.
       const std::string missing = s.folder.File("none.bin");
       return Expected{{"--port", QString::fromStdString(s.SerialDevice().SlavePath()), QString::fromStdString(missing)},
                       1, lt::kCantOpenApplicationFile,
                       "corvane-flash: the image file \"" + missing + "\" does not exist: check its path\n"};
     }},
    {"an empty image flashes, with a warning",
     [](Scene& s) {
       // Success with a warning: the exit status is 0 and the log is complete, while standard
       // error still carries a line.
       const std::string empty = s.folder.WriteFile("empty.bin", {});
       return Expected{{"--port", QString::fromStdString(s.SerialDevice().SlavePath()), "--baud", "115200",
                        QString::fromStdString(empty)},
                       0, std::string("Bios Version: VX300 APP 1.1.1\r\n") + lt::kUpdating + lt::kUpdateSuccess,
                       "corvane-flash: warning: the image file \"" + empty +
                           "\" is empty: the device is told 0 blocks and gets no data\n"};
     }},
    {"no USB device on the bus",
     [](Scene& s) {
       ::mkdir(s.folder.File("bus").c_str(), 0700);
       // The bus folder exists but is empty, which reads as no device connected; in the next row
       // the folder itself is missing, and the advice is to create it.
       s.UseBus(s.folder.File("bus"));
       return Expected{{"--usb", QString::fromStdString(s.image)}, 1, lt::kCantOpenPort,
                       "corvane-flash: no USB device with vendor 0x8865 and product 0x8856 is connected: connect the "
                       "device and start its boot loader; corvane-flash --list shows the USB devices\n"};
     }},
    {"CORVANE_HID_BUS naming a folder that does not exist",
     [](Scene& s) {
       const std::string bus = s.folder.File("no-bus");
       s.UseBus(bus);
       return Expected{{"--usb", QString::fromStdString(s.image)}, 1, lt::kCantOpenPort,
                       "corvane-flash: CORVANE_HID_BUS names " + bus + ", which does not exist: create it (mkdir -m "
                       "700 " + bus + ") and start the device in it, or unset CORVANE_HID_BUS to use the USB devices\n"};
     }},
    {"a USB device of another release",
     [](Scene& s) {
       devsim::UsbDeviceOptions options;
       // Vendor and product keep their defaults, so the device is recognised and then refused over
       // its release, with both the found and the needed number in the message.
       options.attributes.versionNumber = 0x0201;
       const std::string path = s.UsbDevice(options).Path();
       return Expected{{"--usb", QString::fromStdString(s.image)}, 1, lt::kCantOpenPort,
                       "corvane-flash: the USB device " + path + " (vendor 0x8865, product 0x8856) has release "
                       "0x0201, and this tool needs release 0x0200: connect a unit with release 0x0200\n"};
     }},
    {"a USB device the user may not open",
     [](Scene& s) {
       const std::string path = s.UsbDevice().Path();
       EXPECT_EQ(::chmod(path.c_str(), 0), 0);
       // Nobody is given the bus folder and the device, so mode 0 on the device is the one
       // obstacle left, and the advised chmod is something its owner can do.
       s.Unprivileged({s.folder.File("bus"), path});
       return Expected{{"--usb", QString::fromStdString(s.image)}, 1, lt::kCantOpenPort,
                       "corvane-flash: the HID interface " + path + " may be the device, but you may not open it "
                       "(Permission denied): give yourself read and write access to it (chmod u+rw " + path + ")\n"};
     }},
    {"a USB device that another program holds",
     [](Scene& s) {
       const std::string path = s.UsbDevice().Path();
       s.usbLock = std::make_unique<DeviceLock>();
       const Outcome<> locked = s.usbLock->Acquire(path);
       EXPECT_TRUE(locked) << locked.failure();
       return Expected{{"--usb", QString::fromStdString(s.image)}, 1, lt::kCantOpenPort,
                       "corvane-flash: " + path + " is in use by " + ThisProcess() +
                           ": wait until it has finished, or close it\n"};
     }},
};

struct FlashRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// corvane-flash in the scene's environment, as nobody when the scene says so.
FlashRun RunFlash(const Scene& scene, const QStringList& arguments) {
  QProcess flash;
  flash.setProcessEnvironment(scene.environment);
  if (scene.unprivileged) {
    // The groups must be dropped before the user, since after setuid the process may no longer
    // change them. Status 99 matches no expected exit code, so a failed drop shows up as a failed
    // check.
    flash.setChildProcessModifier([] {
      // Between fork and exec: drop to nobody, or end before running as root.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(99);
    });
  }
  flash.start(CORVANE_FLASH_BINARY, arguments);
  FlashRun run;
  // Up to 60 s for a run. A crash is caught by the exit status below, as the exit code alone means
  // nothing then.
  EXPECT_TRUE(flash.waitForFinished(60000));
  EXPECT_EQ(flash.exitStatus(), QProcess::NormalExit);
  run.exitCode = flash.exitCode();
  run.out = flash.readAllStandardOutput().toStdString();
  run.err = flash.readAllStandardError().toStdString();
  return run;
}

TEST(FlashReasons, EachFailureSaysWhyAndWhatToDoOnStandardErrorAndTheLogStaysTheSame) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // Each row gets a new scene, so devices, links and locks of one row are gone before the next
    // begins. It lives through the checks, which keeps the locks held while the program runs.
    Scene scene;
    const Expected expected = row.set(scene);
    const FlashRun run = RunFlash(scene, expected.arguments);
    EXPECT_EQ(run.exitCode, expected.exitCode);
    EXPECT_EQ(run.out, expected.out);
    EXPECT_EQ(run.err, expected.err);
  }
}

// --list, through the same lock files as the failures above; a port-map
// name says where its link leads, or that it leads nowhere.
TEST(FlashList, NamesTheProcessThatHoldsAPortOrADevice) {
  Scene scene;
  const std::string port = scene.SerialDevice().SlavePath();
  scene.MapPort("COM1", port);
  scene.MapPort("COM2", scene.folder.File("unplugged-adapter"));
  // Declared after the scene and therefore released before the simulator behind the port is taken
  // down.
  QLockFile portLock(QString::fromStdString(SerialLockPath(port)));
  ASSERT_TRUE(portLock.tryLock(0));
  const std::string device = scene.UsbDevice().Path();
  DeviceLock deviceLock;
  const Outcome<> locked = deviceLock.Acquire(device);
  ASSERT_TRUE(locked) << locked.failure();

  QProcess flash;
  flash.setProcessEnvironment(scene.environment);
  flash.start(CORVANE_FLASH_BINARY, {"--list"});
  ASSERT_TRUE(flash.waitForFinished(30000));
  // Listing succeeds although both devices are busy: a held device is information here, not a
  // failure.
  EXPECT_EQ(flash.exitCode(), 0);
  const std::string list = flash.readAllStandardOutput().toStdString();
  EXPECT_NE(list.find("  COM1 (" + port + "): in use by " + ThisProcess() + "\n"), std::string::npos) << list;
  EXPECT_NE(list.find("  COM2 (" + scene.PortMapEntry("COM2") + " -> " + scene.folder.File("unplugged-adapter") +
                      ": points nowhere): not usable: No such file or directory\n"),
            std::string::npos)
      << list;
  // No line end is expected here, because the row goes on with the mark for the device that --usb
  // takes.
  EXPECT_NE(list.find("  " + device + "  vendor 0x8865 product 0x8856 release 0x0200: in use by " + ThisProcess()),
            std::string::npos)
      << list;
}

// The account that plants lock files: daemon, neither root nor nobody.
constexpr uid_t kPlanter = 1;

// Falls back to the bare number, such as uid 1, when the system has no account entry.
std::string UserName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry ? entry->pw_name : "uid " + std::to_string(uid);
}

// What another account can put in the lock folder, which every account may
// write: a lock file naming a process that is gone, one naming process 1 (it
// runs, and the file's owner chose it), a symbolic link.
const struct {
  const char* name;
  bool link;
  // Has no effect when `link` is set, as a symbolic link gets no content.
  bool processGone;
} kPlants[] = {{"a process that is gone", false, true}, {"process 1", false, false}, {"a symbolic link", true, false}};

// The child ends at once through _exit, which skips the exit handlers and buffers copied from the
// test. Waiting for it is what frees its number; an unreaped child would still count as an
// existing process.
pid_t EndedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Puts a lock file naming a process (or a symbolic link) at `path`, owned by
// the planter.
void Plant(Scene& scene, const std::string& path, bool link, bool processGone) {
  ::unlink(path.c_str());
  // Noted before the file is made, so the scene removes it even when a later step fails. The
  // unlink above clears leftovers, on which symlink and copy_file would fail.
  scene.planted.push_back(path);
  if (link) {
    ASSERT_EQ(::symlink("/proc/1/cmdline", path.c_str()), 0) << path;
  } else {
    // The content is the process number and the program name, each on its own line.
    const std::string content = std::to_string(processGone ? EndedProcess() : 1) + "\ncorvane-flash\n";
    ASSERT_EQ(scene.folder.WriteFile("planted", {content.begin(), content.end()}), scene.folder.File("planted"));
    std::filesystem::copy_file(scene.folder.File("planted"), path);
  }
  // lchown changes the link itself; following it would reach for the owner of /proc/1/cmdline.
  ASSERT_EQ(::lchown(path.c_str(), kPlanter, kPlanter), 0) << path;
}

// A lock file another account planted for a serial port keeps Qt SerialPort,
// and so the port, closed to its user; the failure and --list say so alike,
// and neither names the process the file names. A USB device takes no lock
// file: one planted under its old name stops nothing.
TEST(ForgedLocks, ThePortsFailureAndTheListTellTheSameStoryAndAUsbDeviceIsNotStopped) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other accounts";
  for (const auto& plant : kPlants) {
    SCOPED_TRACE(plant.name);
    Scene scene;
    const std::string port = scene.SerialDevice().SlavePath();
    const std::string usbDevice = scene.UsbDevice().Path();
    std::filesystem::create_directories(scene.folder.File("config") + "/corvane/ports");
    std::filesystem::create_symlink(port, scene.PortMapEntry("COM1"));
    // Nobody becomes the owner of the port, the bus and the USB device, so no file mode is in the
    // way and only the planted files can make a difference.
    scene.Unprivileged({port, scene.folder.File("bus"), usbDevice});

    std::string portName = port.substr(std::string("/dev/").size());
    std::replace(portName.begin(), portName.end(), '/', '_');
    const std::string portLock = "/var/lock/LCK.." + portName;
    Plant(scene, portLock, plant.link, plant.processGone);
    // Here the whole path is used, leading slash included: /a/b gives LCK.._a_b, unlike the serial
    // name, which drops /dev/ first.
    std::string usbName = usbDevice;
    std::replace(usbName.begin(), usbName.end(), '/', '_');
    Plant(scene, "/run/lock/LCK.." + usbName, plant.link, plant.processGone);
    // A failed ASSERT in Plant leaves only Plant, so the test has to stop here by itself.
    if (::testing::Test::HasFatalFailure()) return;

    // One string serves both the failure and the listing, so the two cannot drift apart unnoticed;
    // only the removal advice after it is worded differently.
    const std::string story = "blocked by the lock file " + portLock + ", which user " + UserName(kPlanter) +
                              " made and no running program of the device's owner or root holds";
    const FlashRun flash =
        RunFlash(scene, {"--port", QString::fromStdString(port), QString::fromStdString(scene.image)});
    EXPECT_EQ(flash.exitCode, 1);
    EXPECT_EQ(flash.out, lt::kCantOpenPort);
    EXPECT_EQ(flash.err, "corvane-flash: " + port + " is " + story + ": have it removed (sudo rm " + portLock + ")\n");

    const FlashRun list = RunFlash(scene, {"--list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_NE(list.out.find("  COM1 (" + port + "): " + story + " (have it removed: sudo rm " + portLock +
                            ")\n"),
              std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("  " + usbDevice + "  vendor 0x8865 product 0x8856 release 0x0200: usable"),
              std::string::npos)
        << list.out;

    // The run must go all the way through despite the planted file, and the simulator's own count
    // confirms one finished image; the scene is new for each plant, so the count starts afresh.
    const FlashRun usb = RunFlash(scene, {"--usb", QString::fromStdString(scene.image)});
    EXPECT_EQ(usb.exitCode, 0) << usb.err;
    EXPECT_EQ(scene.usb->Model().CompletedImages(), 1);
  }
}

}  // namespace
}  // namespace corvane::testing
