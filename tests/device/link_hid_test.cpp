/*
 * Checks THID against TestModules served as socket files in a temporary HID bus folder; a socket
 * counts as an interface only once it answers a connection with a hello carrying vendor and
 * product ids. The tests cover listing and matching interfaces, and opening only while exactly one
 * interface matches. They also cover cutting writes into 65-byte reports whose first byte is
 * report id 0, handing each input report to OnReport in order, recovery after unplug and replug,
 * and a write bounded against a module that never reads. Asynchronous results are awaited through
 * Eventually or the module's Wait methods.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "busfixture.h"
#include "device/link/thid.h"
#include "testmodule.h"

using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t kVendor = 0xF055;

// A socket file whose owner accepts connections but never says hello.
class SilentSocket {
 public:
  // Binds and listens with a backlog of 4 but never accepts, so a connect can succeed while no
  // hello ever arrives. addr is zeroed first, so the copied path stays terminated.
  explicit SilentSocket(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::listen(fd_, 4);
  }
  ~SilentSocket() { ::close(fd_); }
  [[nodiscard]] int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// A module that says hello on every connection and then never reads.
class StuckModule {
 public:
  explicit StuckModule(const std::string& path) : listener_(path) {
    // The thread accepts each connection, sends a hello for product 0x0200 and keeps the socket
    // open without reading it. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    thread_ = std::thread([this] {
      const std::vector<std::uint8_t> hello =
          vhid::MakeHello({.folder = "", .name = "", .vendorId = kVendor, .productId = 0x0200});
      while (true) {
        const int fd = ::accept(listener_.Fd(), nullptr, nullptr);
        if (fd < 0) return;
        if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(hello.size())) {
          connections_.push_back(fd);
        } else {
          ::close(fd);
        }
      }
    });
  }
  ~StuckModule() {
    ::shutdown(listener_.Fd(), SHUT_RDWR);
    // Shutting the listener down makes accept fail, so the thread returns. Joining before the loop
    // means connections_ is read only after the thread has stopped appending to it.
    thread_.join();
    for (const int fd : connections_) ::close(fd);
  }

 private:
  SilentSocket listener_;
  std::vector<int> connections_;
  std::thread thread_;
};

struct ReceivedReports {
  std::mutex lock;
  std::vector<Report> reports;
  void Attach(THID& hid) {
    hid.OnReport = [this](THID&, const std::uint8_t* report, int length) {
      // The lock guards reports because the test polls Count while this callback appends.
      std::lock_guard<std::mutex> guard(lock);
      reports.emplace_back(report, report + length);
    };
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> guard(lock);
    return reports.size();
  }
};

}  // namespace

TEST(Hid, ListsPresentInterfacesInNameOrder) {
  TemporaryHidBus bus;
  TestModule b(bus.Folder(), {.name = "b", .productId = 2});
  TestModule a(bus.Folder(), {.name = "a", .productId = 1});
  ASSERT_TRUE(a.Plug());
  ASSERT_TRUE(b.Plug());
  // Neither a socket that never says hello nor a plain file is an interface.
  SilentSocket silent(bus.Folder() + "/c.sock");
  ::close(::creat((bus.Folder() + "/d.sock").c_str(), 0600));

  // a and b are created in reverse order, but the listing follows the names, so product 1 comes
  // before product 2.
  const std::vector<THID::TDeviceIds> expected = {{kVendor, 1}, {kVendor, 2}};
  EXPECT_TRUE(Eventually([&] { return THID::ListDevices() == expected; }));
  EXPECT_EQ(THID::FindPaths(kVendor, 2), std::vector<std::string>{bus.Folder() + "/b.sock"});
  // A vendor of 0 matches any vendor here, while c.sock matches nothing because it never says
  // hello.
  EXPECT_TRUE(THID::Matches(bus.Folder() + "/a.sock", 0, 1));
  EXPECT_FALSE(THID::Matches(bus.Folder() + "/a.sock", kVendor, 2));
  EXPECT_FALSE(THID::Matches(bus.Folder() + "/c.sock", 0, 0));
}

TEST(Hid, OpensOnlyWhileExactlyOneInterfaceMatches) {
  TemporaryHidBus bus;
  TestModule first(bus.Folder(), {.name = "first", .productId = 7});
  TestModule second(bus.Folder(), {.name = "second", .productId = 7});
  THID hid;
  // No interface exists yet, so Open fails.
  EXPECT_FALSE(hid.Open(kVendor, 7));

  ASSERT_TRUE(first.Plug());
  ASSERT_TRUE(Eventually([&] { return hid.Open(kVendor, 7); }));
  EXPECT_EQ(hid.PayloadSize(), 64);
  // Opening again while already open succeeds without a new connection, as the count of one
  // confirms.
  EXPECT_TRUE(Eventually([&] { return hid.Open(kVendor, 7); }));  // kept open
  EXPECT_TRUE(first.WaitForConnections(1));

  ASSERT_TRUE(second.Plug());
  // Two interfaces with the same ids make Open fail and close the handle. That leaves a payload
  // size of 0 and writes that send nothing.
  EXPECT_TRUE(Eventually([&] { return !hid.Open(kVendor, 7); }));
  EXPECT_FALSE(hid.IsOpen());
  EXPECT_EQ(hid.PayloadSize(), 0);
  EXPECT_EQ(hid.Write(std::vector<std::uint8_t>(8).data(), 8), 0);
}

TEST(Hid, WriteCutsDataIntoZeroPaddedReports) {
  TemporaryHidBus bus;
  TestModule module(bus.Folder(), {});
  ASSERT_TRUE(module.Plug());
  THID hid;
  ASSERT_TRUE(Eventually([&] { return hid.Open(kVendor, 0x0100); }));

  std::vector<std::uint8_t> data(65);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 1);
  // A zero-length write sends no report, 64 bytes fill one report and 65 need two, so the four
  // writes give four reports.
  EXPECT_EQ(hid.Write(data.data(), 0), 0);
  EXPECT_EQ(hid.Write(data.data(), 64), 64);
  EXPECT_EQ(hid.Write(data.data(), 65), 65);
  // Reports arrive in order: once this last one is in, a report of the
  // empty write would be too.
  const std::uint8_t last = 0xEE;
  EXPECT_EQ(hid.Write(&last, 1), 1);
  ASSERT_TRUE(module.WaitForOutputReports(4));
  const std::vector<Report> reports = module.OutputReports();
  ASSERT_EQ(reports.size(), 4u);  // nothing for the empty write
  EXPECT_EQ(reports[3][1], last);
  for (const Report& report : reports) {
    ASSERT_EQ(report.size(), 65u);
    EXPECT_EQ(report[0], 0);  // report id
  }
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 64, reports[0].begin() + 1));
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 64, reports[1].begin() + 1));
  // The 65th byte starts the third report, and the rest of that report is zero padding.
  EXPECT_EQ(reports[2][1], 65);
  EXPECT_TRUE(std::all_of(reports[2].begin() + 2, reports[2].end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(Hid, HandsOnEveryInputReportInOrder) {
  TemporaryHidBus bus;
  TestModule module(bus.Folder(), {});
  ASSERT_TRUE(module.Plug());
  THID hid;
  ReceivedReports received;
  received.Attach(hid);
  ASSERT_TRUE(Eventually([&] { return hid.Open(kVendor, 0x0100); }));
  ASSERT_TRUE(module.WaitForConnections(1));

  constexpr int kReports = 300;
  for (int i = 0; i < kReports; ++i) {
    Report report(65, 0);
    // The index goes in bytes 1 and 2, low byte first, so losing or reordering any of the 300
    // reports shows up.
    report[1] = static_cast<std::uint8_t>(i);
    report[2] = static_cast<std::uint8_t>(i >> 8);
    module.SendReport(report);
  }
  ASSERT_TRUE(Eventually([&] { return received.Count() == kReports; }));
  for (int i = 0; i < kReports; ++i) {
    const Report& report = received.reports[static_cast<std::size_t>(i)];
    ASSERT_EQ(report.size(), 65u);
    ASSERT_EQ(report[1] | report[2] << 8, i);
  }
}

TEST(Hid, UnpluggedInterfaceFailsWritesCloseReturnsAndReplugReopens) {
  TemporaryHidBus bus;
  TestModule module(bus.Folder(), {});
  ASSERT_TRUE(module.Plug());
  THID hid;
  ReceivedReports received;
  received.Attach(hid);
  ASSERT_TRUE(Eventually([&] { return hid.Open(kVendor, 0x0100); }));

  module.Unplug();
  const std::vector<std::uint8_t> data(64, 1);
  // After the unplug, writes eventually report 0 bytes written.
  EXPECT_TRUE(Eventually([&] { return hid.Write(data.data(), 64) == 0; }));

  // Plugged back before anybody saw it gone: the dead connection is replaced.
  ASSERT_TRUE(module.Plug());
  ASSERT_TRUE(Eventually([&] { return hid.Open(kVendor, 0x0100); }));
  ASSERT_TRUE(module.WaitForConnections(1));
  module.SendReport(Report(65, 7));
  EXPECT_TRUE(Eventually([&] { return received.Count() == 1; }));
  EXPECT_EQ(hid.Write(data.data(), 64), 64);
  hid.Close();
  EXPECT_FALSE(hid.IsOpen());
}

TEST(Hid, WriteGivesUpOnAModuleThatStopsReading) {
  TemporaryHidBus bus;
  StuckModule module(bus.Folder() + "/stuck.sock");
  THID hid;
  ASSERT_TRUE(Eventually([&] { return hid.Open(kVendor, 0x0200); }));
  // Far more than the socket buffers hold: once they are full, a report
  // that cannot go out within its time limit ends the write.
  const std::vector<std::uint8_t> data(8 << 20, 0x11);
  // Write returns the bytes it sent; since that is a multiple of PayloadSize, it stopped at a
  // whole report.
  const int sent = hid.Write(data.data(), static_cast<int>(data.size()));
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, static_cast<int>(data.size()));
  EXPECT_EQ(sent % hid.PayloadSize(), 0);
  hid.Close();
}
