/*
 * Diagnoses why a module cannot be used and writes one finding for each thing it checks. Examine
 * uses the virtual bus when HIDBusFolder names one, else the hidraw entries under the root folder.
 * Both paths gather TInterface records, count repeated product ids, and pass each record to
 * ExamineInterface, which checks the node, access, kind, duplicates and the module lock in that
 * order and stops at the first problem. Examine then writes the verdict from the findings, and
 * FormatReport turns the report into text. root_ is put in front of every sysfs, devfs and
 * rule-folder path that is read, and opener_ does every open test.
 */
#include "device/discovery/connectiondoctor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "device/discovery/deviceid.h"
#include "device/discovery/modulelock.h"
#include "device/discovery/modulelockfile.h"
#include "device/link/hidbackend.h"
#include "device/link/usb.h"

namespace fs = std::filesystem;

namespace {

// A uevent file holds a dozen short lines; anything longer is not one.
constexpr std::size_t kMaxUeventBytes = 4096;
// The program name the lock probe writes while it holds a free lock.
constexpr const char* kProbeProgram = "veltroctl doctor";

// Where udev reads rules, in its order of precedence.
constexpr const char* kRuleFolders[] = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                                        "/lib/udev/rules.d"};
// Where `cmake --install` to /usr/local puts the rule; udev does not read it.
constexpr const char* kUnreadRuleFolder = "/usr/local/lib/udev/rules.d";

const std::string kReloadCommands =
    "  sudo udevadm control --reload-rules\n"
    "  sudo udevadm trigger --subsystem-match=hidraw\n";

// Writes the rule where udev reads the administrator's rules, then reloads.
std::string InstallRuleCommands() {
  // The rule text is wrapped in single quotes for the shell; it holds only double quotes, so echo
  // prints it unchanged.
  return "  echo '" + std::string(UdevRuleText) + "' | sudo tee /etc/udev/rules.d/" + UdevRuleName + "\n" +
         kReloadCommands;
}

std::string Hex4(unsigned value) {
  char text[8];
  // Masks to the low 16 bits and pads to four upper-case digits: 0x506 becomes "0x0506". The
  // eight-byte buffer fits those six characters and the terminator.
  std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFFu);
  return text;
}

std::string ReadBounded(const std::string& path, std::size_t maxBytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  // The buffer is sized up front and then shrunk to what gcount reports. A shorter file yields its
  // exact text, and a missing or unreadable file yields "", which ParseHidId rejects.
  std::string text(maxBytes, '\0');
  file.read(text.data(), static_cast<std::streamsize>(maxBytes));
  text.resize(static_cast<std::size_t>(file.gcount()));
  return text;
}

// HID_ID=BUS:VENDOR:PRODUCT, each in hex ("0003:0000F055:00000506").
bool ParseHidId(const std::string& uevent, unsigned& vendor, unsigned& product) {
  std::istringstream lines(uevent);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("HID_ID=")) continue;
    unsigned bus = 0;
    char end = 0;
    // Skips the seven characters of "HID_ID=". For "0003:0000F055:00000506" sscanf fills three
    // fields: vendor 0xF055 and product 0x0506. Any character after the product fills the fourth
    // field and the line is refused, as are values above 16 bits. Only the first HID_ID line is
    // judged.
    const int fields = std::sscanf(line.c_str() + 7, "%x:%x:%x%c", &bus, &vendor, &product, &end);
    return fields == 3 && vendor <= 0xFFFF && product <= 0xFFFF;
  }
  return false;
}

// The number of "hidraw12", for ordering hidraw2 before hidraw12.
long NodeNumber(const std::string& name) {
  const std::size_t digits = name.find_first_of("0123456789");
  // "hidraw12" gives 12; a name without digits gives -1, which sorts first.
  return digits == std::string::npos ? -1 : std::strtol(name.c_str() + digits, nullptr, 10);
}

std::string ModeText(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  char text[32];
  // Keeps the permission and special bits, e.g. "mode 0600, owner uid 0". A failed stat gives "",
  // so the caller leaves the parenthesis out.
  std::snprintf(text, sizeof text, "mode %04o, owner uid %u", static_cast<unsigned>(info.st_mode & 07777),
                static_cast<unsigned>(info.st_uid));
  return text;
}

std::string ModuleName(std::uint16_t productId) {
  const std::uint8_t kind = KindOfProductId(productId);
  // Unknown product ids give kind 0 and so "Module". A table name such as "LFC " loses its
  // trailing space and becomes "LFC module".
  std::string name = kind == 0 ? std::string() : KindNameOf(kind);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.empty() ? "Module" : name + " module";
}

bool IsUsedKind(std::uint16_t productId) {
  const std::uint8_t kind = KindOfProductId(productId);
  // Only these two kinds pass ExamineInterface's kind check; any other kind that opens is reported
  // as a Note, not a Problem.
  return kind == KindLFC || kind == KindDO5Bootloader;
}

// The digits after the last "process " of a lock refusal, or "".
std::string ProcessOf(const std::string& refusal) {
  // substr(at + 8) skips "process " itself, so a refusal ending "held by process 4242" gives
  // "4242". A refusal without that word gives "", which never equals this process's id.
  const std::size_t at = refusal.rfind("process ");
  return at == std::string::npos ? std::string() : refusal.substr(at + 8);
}

}  // namespace

// One HID interface the doctor examines, built either from sysfs or from a bus socket.
struct TConnectionDoctor::TInterface {
  std::string Node;     // the path the programs open: a hidraw node or a bus socket
  std::string SysPath;  // the system's entry for it; empty on the bus
  std::uint16_t ProductId = 0;
  bool OnBus = false;
};

int OpenNodeForReadWrite(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting, and the node is closed at once. Only the open's error
  // number matters, with 0 on success.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

TConnectionDoctor::TConnectionDoctor() : opener_(OpenNodeForReadWrite) {
  // With the variable unset, root_ is "" and the real /sys and /dev are read.
  const char* root = std::getenv("VELTRO_DOCTOR_ROOT");
  root_ = root ? root : "";
}

TConnectionDoctor::TConnectionDoctor(std::string root, TNodeOpener opener)
    : root_(std::move(root)), opener_(std::move(opener)) {}

std::vector<TConnectionDoctor::TInterface> TConnectionDoctor::SystemInterfaces() const {
  std::vector<TInterface> interfaces;
  std::error_code error;
  // The loop stops at the first iteration error, so a missing hidraw class folder leaves the list
  // empty instead of throwing.
  for (fs::directory_iterator it(root_ + "/sys/class/hidraw", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    unsigned vendor = 0;
    unsigned product = 0;
    if (!ParseHidId(ReadBounded(it->path().string() + "/device/uevent", kMaxUeventBytes), vendor, product))
      continue;
    // Interfaces of other vendors are dropped silently. Node is the devfs path of the same name
    // under the root.
    if (vendor != VendorId) continue;
    interfaces.push_back(
        {root_ + "/dev/" + name, it->path().string(), static_cast<std::uint16_t>(product), false});
  }
  // Sorted by node number rather than by name, so hidraw2 is examined before hidraw12.
  std::sort(interfaces.begin(), interfaces.end(), [](const TInterface& a, const TInterface& b) {
    return NodeNumber(fs::path(a.SysPath).filename().string()) <
           NodeNumber(fs::path(b.SysPath).filename().string());
  });
  return interfaces;
}

TConnectionReport TConnectionDoctor::Examine() const {
  TConnectionReport report;
  // A non-empty bus folder means the programs use only its sockets, so the hidraw nodes are not
  // looked at.
  const std::string bus = HIDBusFolder();
  if (bus.empty())
    ExamineSystem(report);
  else
    ExamineBus(bus, report);

  if (report.Usable) {
    report.Verdict = "A module can be used.";
  } else {
    // The verdict quotes the last Problem, found by searching backwards. With findings [Problem A,
    // Good rule, Problem B] it quotes B's What and Detail. Usable being set by any Good interface
    // overrides every Problem.
    const auto problem =
        std::find_if(report.Findings.rbegin(), report.Findings.rend(),
                     [](const TConnectionFinding& f) { return f.Status == TFindingStatus::Problem; });
    report.Verdict = "No module can be used: " + (problem == report.Findings.rend()
                                                      ? std::string("no module was found.")
                                                      : problem->What + ": " + problem->Detail);
  }
  return report;
}

bool TConnectionDoctor::ModuleWithoutAccess() const {
  // On a bus no node is opened and the answer is false. Only EACCES and EPERM count; other open
  // errors do not.
  if (!HIDBusFolder().empty()) return false;
  for (const TInterface& interface : SystemInterfaces()) {
    const int error = opener_(interface.Node);
    if (error == EACCES || error == EPERM) return true;
  }
  return false;
}

void TConnectionDoctor::ExamineSystem(TConnectionReport& report) const {
  const std::vector<TInterface> interfaces = SystemInterfaces();
  // An empty list still falls through, so the rule finding is reported either way.
  if (interfaces.empty()) {
    report.Findings.push_back({TFindingStatus::Problem, "Modules on USB",
                               "no HID interface with the vendor id 0xF055 is present",
                               "Power the module (ignition on) and plug it in; try another cable (some carry "
                               "power only) and another port.\n"
                               "A plugged-in module adds a node that `ls -l /dev/hidraw*` shows."});
  }
  report.Findings.push_back(RuleFinding());
  // Interfaces are counted per product id first, so each one knows whether another with the same
  // ids exists; two LFC nodes both get the duplicate flag.
  std::map<std::uint16_t, int> perProduct;
  for (const TInterface& interface : interfaces) ++perProduct[interface.ProductId];
  for (const TInterface& interface : interfaces)
    ExamineInterface(interface, perProduct[interface.ProductId] > 1, report);
}

void TConnectionDoctor::ExamineBus(const std::string& folder, TConnectionReport& report) const {
  std::vector<std::string> sockets;
  std::error_code error;
  // Only .sock files count. They are sorted by name so the listing and the findings come out in a
  // stable order.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".sock") sockets.push_back(it->path().filename().string());
  std::sort(sockets.begin(), sockets.end());

  std::string listing;
  for (const std::string& socket : sockets) listing += (listing.empty() ? "" : ", ") + socket;
  report.Findings.push_back(
      {TFindingStatus::Note, "Virtual HID bus " + folder,
       "in use instead of the system's HID devices (VELTRO_HID_BUS or --bus); sockets: " +
           (listing.empty() ? std::string("none") : listing),
       "To use the modules on USB, run the program without --bus and with VELTRO_HID_BUS unset:\n"
       "  unset VELTRO_HID_BUS"});

  std::map<std::string, THIDDeviceInfo> present;
  // Enumerate's answers are keyed by path; a socket file with no entry is reported as not
  // answering.
  for (const THIDDeviceInfo& info : MakeVirtualHIDBusBackend(folder)->Enumerate()) present[info.Path] = info;
  std::vector<TInterface> interfaces;
  for (const std::string& socket : sockets) {
    const std::string path = folder + "/" + socket;
    const auto info = present.find(path);
    if (info == present.end()) {
      report.Findings.push_back({TFindingStatus::Note, "Bus socket " + path,
                                 "does not answer: no simulator serves it (a left-over file)",
                                 "Start the simulator on the folder: veltro-sim --bus " + folder});
    } else if (info->second.VendorId == VendorId) {
      // Bus interfaces have no SysPath and have OnBus set, so ExamineInterface skips the node and
      // open checks for them.
      interfaces.push_back({path, {}, info->second.ProductId, true});
    }
  }
  if (interfaces.empty()) {
    report.Findings.push_back({TFindingStatus::Problem, "Modules on the virtual bus",
                               "no interface with the vendor id 0xF055 answers in " + folder,
                               "Start the simulator on the folder: veltro-sim --bus " + folder});
  }
  std::map<std::uint16_t, int> perProduct;
  for (const TInterface& interface : interfaces) ++perProduct[interface.ProductId];
  for (const TInterface& interface : interfaces)
    ExamineInterface(interface, perProduct[interface.ProductId] > 1, report);
}

void TConnectionDoctor::ExamineInterface(const TInterface& interface, bool duplicate,
                                         TConnectionReport& report) const {
  TConnectionFinding finding;
  finding.What = ModuleName(interface.ProductId) + " " + Hex4(VendorId) + ":" + Hex4(interface.ProductId) +
                 " at " + interface.Node;
  // Fills Status, Detail and Fix and appends a copy of finding with its What. Every caller returns
  // right after, so each interface adds exactly one finding on every path.
  const auto problem = [&](std::string detail, std::string fix) {
    finding.Status = TFindingStatus::Problem;
    finding.Detail = std::move(detail);
    finding.Fix = std::move(fix);
    report.Findings.push_back(finding);
  };

  if (!interface.OnBus) {
    std::error_code error;
    if (!fs::exists(interface.Node, error)) {
      problem("the system lists it (" + interface.SysPath + ") but its device node is missing",
              "udev has not made the node: unplug the module and plug it in again.\n"
              "  udevadm info " +
                  interface.SysPath.substr(root_.size()) + "\nshows what udev knows of it.");
      return;
    }
    // Permission errors get their own finding that explains the udev rule, and they mark the
    // report so callers know that access is what is missing.
    if (const int openError = opener_(interface.Node); openError == EACCES || openError == EPERM) {
      report.NodeWithoutAccess = true;
      report.Findings.push_back(PermissionFinding(interface, openError));
      return;
    } else if (openError != 0) {
      problem(std::string("cannot be opened: ") + std::strerror(openError),
              "Unplug the module and plug it in again; check the cable and the module's power.");
      return;
    }
  }
  if (!IsUsedKind(interface.ProductId)) {
    finding.Status = TFindingStatus::Note;
    finding.Detail = "opens, but this program does not tune this kind of module";
    report.Findings.push_back(finding);
    return;
  }
  // Checked only after the open succeeds and the kind passes, so duplicates of other kinds stay
  // Notes.
  if (duplicate) {
    problem("more than one interface with these ids is present; a module is used only while exactly one is",
            "Unplug the other modules of this kind.");
    return;
  }

  std::string refusal;
  // Probes the lock under the name kProbeProgram. The returned lock is not kept, so a free lock is
  // given back at once.
  if (TModuleLock::Acquire(interface.Node, kProbeProgram, refusal) == nullptr) {
    const std::string process = ProcessOf(refusal);
    // A refusal naming this process means this program already holds the lock; that counts as
    // usable, with its own detail.
    if (process != std::to_string(modulelockfile::ProcessId())) {
      // Only an "in use" refusal gets the close-or-wait advice, with a ps command when a process
      // number was found. Any other refusal points at the owner of the lock folder.
      const bool inUse = refusal.starts_with("the module is in use");
      problem(refusal,
              inUse ? "Close the other program, or wait until it has finished" +
                          (process.empty() ? std::string(".")
                                           : ":\n  ps -p " + process + " -o pid,args\nshows it.")
                    : "The folder of the module locks must belong to you: see $XDG_RUNTIME_DIR/veltro.");
      return;
    }
    finding.Detail = "in use by this program";
  }
  // Reaching this point sets Usable, even for the bootloader kind, which opens but still needs its
  // firmware written.
  finding.Status = TFindingStatus::Good;
  report.Usable = true;
  if (KindOfProductId(interface.ProductId) == KindDO5Bootloader) {
    finding.Detail =
        "can be opened; the module is in its boot application (a firmware update did not finish)";
    finding.Fix = "Device Tools > Recover Device writes its firmware again.";
  } else if (finding.Detail.empty()) {
    finding.Detail = "can be opened and used";
  }
  report.Findings.push_back(finding);
}

TConnectionFinding TConnectionDoctor::PermissionFinding(const TInterface& interface, int error) const {
  TConnectionFinding finding;
  finding.Status = TFindingStatus::Problem;
  finding.What = ModuleName(interface.ProductId) + " " + Hex4(VendorId) + ":" + Hex4(interface.ProductId) +
                 " at " + interface.Node;
  // The node's mode and owner are shown when stat works, so the user can see who may open it.
  const std::string mode = ModeText(interface.Node);
  finding.Detail =
      std::string("cannot be opened: ") + std::strerror(error) + (mode.empty() ? "" : " (" + mode + ")");
  const std::string rule = InstalledRule();
  // A rule that is installed while the node still refuses means the rule was not applied to this
  // node, so the fix is a reload rather than an install.
  if (rule.empty()) {
    finding.Detail += "; the udev rule " + std::string(UdevRuleName) + " is not installed";
    finding.Fix = "Install the rule that lets the user at the computer open the modules, and apply it:\n" +
                  InstallRuleCommands() + "Then unplug the module and plug it in again.";
  } else {
    finding.Detail += "; the udev rule is installed at " + rule + " but was not applied to this node";
    finding.Fix =
        "Reload the rules and apply them (they were changed after the module was plugged in):\n" +
        kReloadCommands +
        "Then unplug the module and plug it in again. The rule gives access to the user logged in at the\n"
        "computer's own screen only: over SSH, or in a session that is not the active one, log in there.";
  }
  return finding;
}

std::string TConnectionDoctor::InstalledRule() const {
  std::error_code error;
  for (const char* folder : kRuleFolders) {
    const std::string path = std::string(folder) + "/" + UdevRuleName;
    // The rule is looked up under root_ but returned without it. Folders are checked in udev's
    // precedence order, so the first folder holding the rule is named; stat errors count as
    // absent.
    if (fs::exists(root_ + path, error)) return path;
  }
  return {};
}

TConnectionFinding TConnectionDoctor::RuleFinding() const {
  const std::string rule = InstalledRule();
  if (!rule.empty())
    return {TFindingStatus::Good, std::string("udev rule ") + UdevRuleName, "installed at " + rule, {}};
  std::error_code error;
  const std::string unread = std::string(kUnreadRuleFolder) + "/" + UdevRuleName;
  // A rule found only in the folder udev does not read is reported apart from one missing
  // entirely; both cases are Notes, not Problems.
  const bool misplaced = fs::exists(root_ + unread, error);
  return {TFindingStatus::Note, std::string("udev rule ") + UdevRuleName,
          misplaced
              ? "found at " + unread + ", where udev does not read it"
              : std::string("not installed in /etc/udev/rules.d, /usr/lib/udev/rules.d or /lib/udev/rules.d"),
          "Without it only root may open the modules. Install it:\n" + InstallRuleCommands()};
}

std::string FormatReport(const TConnectionReport& report) {
  std::string text;
  for (const TConnectionFinding& finding : report.Findings) {
    // Every mark is four characters wide ("ok  " is padded), so the What texts line up.
    const char* mark = finding.Status == TFindingStatus::Good      ? "ok  "
                       : finding.Status == TFindingStatus::Problem ? "FAIL"
                                                                   : "note";
    text += std::string(mark) + "  " + finding.What + ": " + finding.Detail + "\n";
    std::istringstream fix(finding.Fix);
    std::string line;
    // The first Fix line is prefixed "fix:" and the rest are indented to the same column; an empty
    // Fix adds no lines.
    for (bool first = true; std::getline(fix, line); first = false)
      text += std::string(first ? "      fix: " : "           ") + line + "\n";
  }
  text += report.Verdict + "\n";
  return text;
}
