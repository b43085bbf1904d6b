// Why a module does not connect.
//
// On Linux a module that "is not found" is most often there but out of
// reach: its hidraw node exists and this user may not open it (no udev
// rule, the rule not reloaded, the module plugged in before the rule came),
// or another program holds its module lock. The doctor looks at what the
// programs would use and says, for each HID interface of the modules'
// vendor id, whether it can be used and what to do when not:
//
//   TConnectionDoctor doctor;
//   const TConnectionReport report = doctor.Examine();
//   std::fputs(FormatReport(report).c_str(), stdout);   // one finding a line, the verdict last
//
// With a virtual HID bus set (hidbackend.h), the programs use its sockets
// and nothing else; the doctor then examines the bus.
//
// The system's folders are looked up under a root folder, "" for the
// system's own; the environment variable VELTRO_DOCTOR_ROOT names another
// (a test's fake tree holding sys/, dev/ and the udev rule folders).
//
// connectiondoctor.cpp reads Linux's sysfs and devfs; another system
// supplies its own source with these declarations.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class TFindingStatus {
  Good,     // works as it should
  Note,     // worth knowing, not in the way
  Problem,  // keeps a module from being used
};

struct TConnectionFinding {
  TFindingStatus Status = TFindingStatus::Note;
  // What was looked at: "LFC module 0xF055:0x0506 at /dev/hidraw3".
  std::string What;
  // What was found about it: "cannot be opened: permission denied (mode 0600)".
  std::string Detail;
  // What to do, a step or a command a line; empty when nothing is to do.
  std::string Fix;
};

struct TConnectionReport {
  std::vector<TConnectionFinding> Findings;
  // At least one module can be used.
  bool Usable = false;
  // A module's node exists that this user may not open.
  bool NodeWithoutAccess = false;
  // One line: the module that can be used, or why none can.
  std::string Verdict;
};

// Tries to open a device node for reading and writing as the programs do:
// 0 when it opens, else the system's error number.
using TNodeOpener = std::function<int(const std::string& path)>;
int OpenNodeForReadWrite(const std::string& path);

// The udev rule the package installs, by name and content.
inline constexpr const char* UdevRuleName = "70-veltro.rules";
inline constexpr const char* UdevRuleText = R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="f055", TAG+="uaccess")";

class TConnectionDoctor {
 public:
  // Takes the root folder from VELTRO_DOCTOR_ROOT; nodes are opened with
  // OpenNodeForReadWrite.
  TConnectionDoctor();
  TConnectionDoctor(std::string root, TNodeOpener opener);

  // Every finding, with each module's lock probed: the lock is taken and
  // given back at once when free, so another program's connect that falls
  // into that moment is refused once and tries again.
  [[nodiscard]] TConnectionReport Examine() const;
  // Only whether a module's node on USB exists that this user may not open:
  // no lock probe and no bus connections, cheap enough for a timer.
  [[nodiscard]] bool ModuleWithoutAccess() const;

 private:
  struct TInterface;

  [[nodiscard]] std::vector<TInterface> SystemInterfaces() const;
  void ExamineSystem(TConnectionReport& report) const;
  void ExamineBus(const std::string& folder, TConnectionReport& report) const;
  void ExamineInterface(const TInterface& interface, bool duplicate, TConnectionReport& report) const;
  [[nodiscard]] TConnectionFinding PermissionFinding(const TInterface& interface, int error) const;
  [[nodiscard]] std::string InstalledRule() const;
  [[nodiscard]] TConnectionFinding RuleFinding() const;

  std::string root_;
  TNodeOpener opener_;
};

// The report as text: a line per finding, its fix indented below it, the
// verdict last.
std::string FormatReport(const TConnectionReport& report);
