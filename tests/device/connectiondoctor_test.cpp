// The connection doctor on a fake sysfs/devfs tree: no module, a missing
// node, a node without access (with and without the udev rule), a module
// held by another process or by this one, the boot application, two
// interfaces of one kind; and on the virtual bus with a simulated module.
#include "device/discovery/connectiondoctor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "device/discovery/modulelock.h"
#include "device/link/hidbackend.h"
#include "fakehidtree.h"
#include "simfixture.h"

namespace {

namespace fs = std::filesystem;

// mkdtemp replaces the XXXXXX in the string's own buffer, and the returned pointer is copied into
// the result.
std::string TempFolder(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  return ::mkdtemp(pattern.data());
}

// Matches on a substring and returns the first finding in report order, so the part passed in must
// be specific enough, e.g. "hidraw1" would also match "hidraw10".
const TConnectionFinding* FindingAbout(const TConnectionReport& report, const std::string& whatPart) {
  for (const TConnectionFinding& finding : report.Findings)
    if (finding.What.find(whatPart) != std::string::npos) return &finding;
  return nullptr;
}

// Skips trailing newlines and returns the text after the last newline before them. For "a\nb\n",
// end is 2 and the newline is at 1, giving "b". For "ab", rfind gives npos, so the start is 0 and
// the length wraps to end + 1, giving "ab".
std::string LastLine(const std::string& text) {
  const std::size_t end = text.find_last_not_of('\n');
  return text.substr(text.rfind('\n', end) + 1, end - text.rfind('\n', end));
}

// A fake tree, and a lock folder of its own.
class DoctorTree : public ::testing::Test {
 protected:
  // Each test gets its own XDG_RUNTIME_DIR, which holds the lock folder. The bus folder and the
  // VELTRO_HID_BUS variable are both cleared, so no virtual bus is in effect while the fake tree
  // is examined.
  DoctorTree() : runtime_(TempFolder("vdoctor-run")) {
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    SetHIDBusFolder("");
    unsetenv("VELTRO_HID_BUS");
  }
  ~DoctorTree() override {
    unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(runtime_);
  }

  std::string AddInterface(const std::string& name, const std::string& hidId, std::optional<fs::perms> mode) {
    return tree_.AddInterface(name, hidId, mode);
  }
  std::string AddModule(const std::string& name, const char* product, std::optional<fs::perms> mode) {
    return tree_.AddModule(name, product, mode);
  }
  void InstallRule(const std::string& folder) { tree_.InstallRule(folder); }
  [[nodiscard]] TConnectionReport Examine() const { return tree_.Doctor().Examine(); }

  static constexpr fs::perms kOpen = TFakeHidTree::Open;
  static constexpr fs::perms kClosed = TFakeHidTree::Closed;

  TFakeHidTree tree_;
  // Bound to the tree's root, and valid only because tree_ is declared, and so constructed, before
  // this member.
  const std::string& root_ = tree_.Root();
  std::string runtime_;
};

TEST_F(DoctorTree, NoModuleOfTheVendorIsAProblemWithTheReasonLast) {
  // The vendor differs from the modules' 0xF055, so this interface gets no finding of its own and
  // the report has nothing usable.
  AddInterface("hidraw0", "0003:0000046D:0000C52B", kOpen);  // a mouse receiver
  const TConnectionReport report = Examine();
  EXPECT_FALSE(report.Usable);
  EXPECT_FALSE(report.NodeWithoutAccess);
  const TConnectionFinding* none = FindingAbout(report, "Modules on USB");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->Status, TFindingStatus::Problem);
  EXPECT_EQ(FindingAbout(report, "hidraw0"), nullptr);
  // The verdict ends with the failing finding's name and detail, and it must also be the last line
  // of the formatted report.
  EXPECT_EQ(report.Verdict, "No module can be used: Modules on USB: " + none->Detail);
  EXPECT_EQ(LastLine(FormatReport(report)), report.Verdict);
}

TEST_F(DoctorTree, AnInterfaceWithoutItsNodeSaysSo) {
  // Without a mode, the module appears but no device node is created for it.
  AddModule("hidraw2", "0506", std::nullopt);
  const TConnectionReport report = Examine();
  const TConnectionFinding* lfc =
      FindingAbout(report, "LFC module 0xF055:0x0506 at " + root_ + "/dev/hidraw2");
  ASSERT_NE(lfc, nullptr);
  EXPECT_EQ(lfc->Status, TFindingStatus::Problem);
  EXPECT_NE(lfc->Detail.find("device node is missing"), std::string::npos) << lfc->Detail;
  EXPECT_NE(lfc->Fix.find("udevadm info /sys/class/hidraw/hidraw2"), std::string::npos) << lfc->Fix;
  EXPECT_FALSE(report.Usable);
  EXPECT_FALSE(report.NodeWithoutAccess);
}

TEST_F(DoctorTree, ANodeWithoutAccessGivesTheRuleCommandsToInstallOrReload) {
  struct Case {
    const char* ruleFolder;  // none: the rule is not installed
    const char* detail;
    std::vector<std::string> fix;
  };
  const std::vector<std::string> reload{"sudo udevadm control --reload-rules",
                                        "sudo udevadm trigger --subsystem-match=hidraw",
                                        "unplug the module and plug it in again"};
  const std::string tee =
      std::string("echo '") + UdevRuleText + "' | sudo tee /etc/udev/rules.d/70-veltro.rules";
  // Without a rule, the fix must start with the tee command that installs one. With the rule in
  // any of the three folders, only the reload steps are expected.
  const Case cases[] = {
      {nullptr, "the udev rule 70-veltro.rules is not installed", {tee, reload[0], reload[1], reload[2]}},
      {"/etc/udev/rules.d", "installed at /etc/udev/rules.d/70-veltro.rules", reload},
      {"/usr/lib/udev/rules.d", "installed at /usr/lib/udev/rules.d/70-veltro.rules", reload},
      {"/lib/udev/rules.d", "installed at /lib/udev/rules.d/70-veltro.rules", reload},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ruleFolder ? c.ruleFolder : "no rule");
    // Removes the rule folders left by the previous case, so each case sees only its own rule;
    // hidraw5 is added again every time.
    fs::remove_all(root_ + "/etc");
    fs::remove_all(root_ + "/usr");
    fs::remove_all(root_ + "/lib");
    if (c.ruleFolder) InstallRule(c.ruleFolder);
    AddModule("hidraw5", "0506", kClosed);

    const TConnectionReport report = Examine();
    EXPECT_FALSE(report.Usable);
    EXPECT_TRUE(report.NodeWithoutAccess);
    EXPECT_TRUE(tree_.Doctor().ModuleWithoutAccess());
    const TConnectionFinding* lfc = FindingAbout(report, "/dev/hidraw5");
    ASSERT_NE(lfc, nullptr);
    EXPECT_EQ(lfc->Status, TFindingStatus::Problem);
    EXPECT_TRUE(lfc->Detail.starts_with("cannot be opened: Permission denied (mode 0000")) << lfc->Detail;
    EXPECT_NE(lfc->Detail.find(c.detail), std::string::npos) << lfc->Detail;
    for (const std::string& step : c.fix) EXPECT_NE(lfc->Fix.find(step), std::string::npos) << step;
    EXPECT_NE(report.Verdict.find("Permission denied"), std::string::npos) << report.Verdict;
  }
}

TEST_F(DoctorTree, TheRuleTextIsThePackagedRule) {
  // The rule text must appear as a whole line of the packaged file, which is why the newline is
  // appended.
  std::ifstream file(std::string(VELTRO_SOURCE_DIR) + "/packaging/70-veltro.rules");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find(std::string(UdevRuleText) + "\n"), std::string::npos);
}

TEST_F(DoctorTree, AModuleThatOpensCanBeUsedAndTheStatusHintStaysOff) {
  InstallRule("/usr/lib/udev/rules.d");
  // With the rule installed and the node open, the finding is Good with an empty Fix.
  AddModule("hidraw7", "0506", kOpen);
  const TConnectionReport report = Examine();
  EXPECT_TRUE(report.Usable);
  EXPECT_EQ(report.Verdict, "A module can be used.");
  const TConnectionFinding* lfc = FindingAbout(report, "/dev/hidraw7");
  ASSERT_NE(lfc, nullptr);
  EXPECT_EQ(lfc->Status, TFindingStatus::Good);
  EXPECT_EQ(lfc->Fix, "");
  EXPECT_FALSE(tree_.Doctor().ModuleWithoutAccess());
}

TEST_F(DoctorTree, TheBootApplicationCanBeUsedToRecover) {
  // Product 0x0503 is the boot application; the report is usable even though no LFC is present.
  AddModule("hidraw12", "0503", kOpen);
  const TConnectionReport report = Examine();
  EXPECT_TRUE(report.Usable);
  const TConnectionFinding* boot = FindingAbout(report, "DO5 Bootloader module 0xF055:0x0503");
  ASSERT_NE(boot, nullptr);
  EXPECT_EQ(boot->Status, TFindingStatus::Good);
  EXPECT_NE(boot->Detail.find("boot application"), std::string::npos);
  EXPECT_NE(boot->Fix.find("Recover Device"), std::string::npos);
}

TEST_F(DoctorTree, InterfacesAreListedInNodeOrderAndOtherKindsAreNotCounted) {
  // The modules are added out of order. The report sorts nodes by number (2, 9, 10), not as text,
  // which would place hidraw10 first.
  AddModule("hidraw10", "0506", kOpen);
  AddModule("hidraw9", "0506", kOpen);
  AddModule("hidraw2", "0502", kOpen);  // a DO5: not a module this program tunes
  const TConnectionReport report = Examine();
  std::vector<std::string> order;
  for (const TConnectionFinding& finding : report.Findings)
    if (finding.What.find("/dev/") != std::string::npos) order.push_back(fs::path(finding.What).filename());
  EXPECT_EQ(order, (std::vector<std::string>{"hidraw2", "hidraw9", "hidraw10"}));
  // 0x0502 is a DO5, which only gets a Note, while the two 0x0506 interfaces make each other
  // Problems.
  EXPECT_EQ(FindingAbout(report, "hidraw2")->Status, TFindingStatus::Note);
  // Two interfaces of one kind: neither is used.
  EXPECT_EQ(FindingAbout(report, "hidraw9")->Status, TFindingStatus::Problem);
  EXPECT_NE(FindingAbout(report, "hidraw10")->Detail.find("more than one interface"), std::string::npos);
  EXPECT_FALSE(report.Usable);
}

TEST_F(DoctorTree, AModuleHeldByAnotherProcessNamesItAndOneHeldHereIsUsable) {
  const std::string node = AddModule("hidraw4", "0506", kOpen);
  // The ready pipe carries the child's lock result to the parent, and the release pipe keeps the
  // child, and so the lock, alive until the parent closes its end.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  // The child closes its own write end of release, so that the parent's close is the last one and
  // the child's read sees end of file.
  if (holder == 0) {
    ::close(release[1]);
    std::string refusal;
    const auto lock = TModuleLock::Acquire(node, "veltroctl", refusal);
    const char byte = lock ? '1' : '0';
    (void)!::write(ready[1], &byte, 1);
    char ignored;
    (void)!::read(release[0], &ignored, 1);
    ::_exit(0);
  }
  char taken = 0;
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ASSERT_EQ(taken, '1');

  const TConnectionReport report = Examine();
  const TConnectionFinding* lfc = FindingAbout(report, "/dev/hidraw4");
  ASSERT_NE(lfc, nullptr);
  EXPECT_EQ(lfc->Status, TFindingStatus::Problem);
  // The detail names the program name given to Acquire and the holder's process id.
  EXPECT_EQ(lfc->Detail, "the module is in use by veltroctl, process " + std::to_string(holder));
  EXPECT_NE(lfc->Fix.find("ps -p " + std::to_string(holder)), std::string::npos) << lfc->Fix;
  EXPECT_FALSE(report.Usable);

  ::close(release[1]);
  int status = 0;
  ::waitpid(holder, &status, 0);
  // release[1] is left out because it was already closed above.
  for (int fd : {ready[0], ready[1], release[0]}) ::close(fd);

  // Held by this process (the window asking while it uses the module).
  std::string refusal;
  // The lock is taken by this process under another program name; Examine then reports it as held
  // by this program and still usable.
  const auto own = TModuleLock::Acquire(node, "veltro", refusal);
  ASSERT_NE(own, nullptr) << refusal;
  const TConnectionReport mine = Examine();
  EXPECT_TRUE(mine.Usable);
  EXPECT_EQ(FindingAbout(mine, "/dev/hidraw4")->Detail, "in use by this program");
}

TEST_F(DoctorTree, TheProbeLeavesAFreeModuleFree) {
  const std::string node = AddModule("hidraw1", "0506", kOpen);
  // Examine probes the node, and Acquire succeeding afterwards shows the probe kept no lock.
  ASSERT_TRUE(Examine().Usable);
  std::string refusal;
  EXPECT_NE(TModuleLock::Acquire(node, "veltro", refusal), nullptr) << refusal;
}

class DoctorBus : public SimBusTest {
 protected:
  // Same runtime-folder isolation as DoctorTree, on top of the simulated bus fixture.
  DoctorBus() : runtime_(TempFolder("vdoctor-run")) { setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1); }
  ~DoctorBus() override {
    unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(runtime_);
  }
  std::string runtime_;
};

TEST_F(DoctorBus, TheBusIsNamedWithItsSocketsAndItsModuleIsExamined) {
  // A bus with no modules gives a report with nothing usable.
  EXPECT_FALSE(TConnectionDoctor().Examine().Usable);

  bus_->AddModule({});
  // An empty file that no module answers on; it must be listed among the sockets and reported as
  // not answering.
  TFakeHidTree::WriteFile(bus_->Folder() + "/stale.sock", "");
  const TConnectionReport report = TConnectionDoctor().Examine();
  const TConnectionFinding* bus = FindingAbout(report, "Virtual HID bus " + bus_->Folder());
  ASSERT_NE(bus, nullptr);
  EXPECT_NE(bus->Detail.find("instead of the system's HID devices"), std::string::npos);
  EXPECT_NE(bus->Detail.find("sockets: lfc.sock, stale.sock"), std::string::npos) << bus->Detail;
  EXPECT_NE(FindingAbout(report, "stale.sock")->Detail.find("does not answer"), std::string::npos);
  const TConnectionFinding* lfc =
      FindingAbout(report, "LFC module 0xF055:0x0506 at " + bus_->Folder() + "/lfc.sock");
  ASSERT_NE(lfc, nullptr);
  EXPECT_EQ(lfc->Status, TFindingStatus::Good);
  EXPECT_TRUE(report.Usable);
  // The status bar's check leaves the bus alone.
  EXPECT_FALSE(TConnectionDoctor().ModuleWithoutAccess());
}

}  // namespace
