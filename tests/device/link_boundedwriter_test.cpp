// The bounded writer over a pipe whose reader stops reading: the blocking
// write stands in for a HID write to a module that no longer takes reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "device/link/boundedwriter.h"

namespace {

constexpr int kTimeoutMs = 100;
constexpr std::size_t kReportLength = 65;

class StalledPipe : public ::testing::Test {
 protected:
  StalledPipe() {
    EXPECT_EQ(pipe(fds_.data()), 0);
    // Fill the pipe, then make writes block as a device's would.
    const int flags = fcntl(fds_[1], F_GETFL);
    fcntl(fds_[1], F_SETFL, flags | O_NONBLOCK);
    const std::vector<std::uint8_t> filler(4096, 0xEE);
    ssize_t n = 0;
    while ((n = write(fds_[1], filler.data(), filler.size())) > 0) filled_ += static_cast<std::size_t>(n);
    EXPECT_EQ(errno, EAGAIN);
    fcntl(fds_[1], F_SETFL, flags);
  }
  ~StalledPipe() override {
    close(fds_[0]);
    close(fds_[1]);
  }

  // A blocking write of all of `data`, as the system's HID write is.
  bool BlockingWrite(const std::uint8_t* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = write(fds_[1], data + done, length - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::vector<std::uint8_t> ReadExactly(std::size_t length) {
    std::vector<std::uint8_t> data(length);
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = read(fds_[0], data.data() + done, length - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    data.resize(done);
    return data;
  }

  std::array<int, 2> fds_{};
  std::size_t filled_ = 0;
};

// A write that the device does not take fails after the time-out instead of
// blocking its caller, and so does the next while the first is still stuck.
// Once the device reads again, the stuck report arrives as it was handed
// over, though the caller reused its buffer, and writing goes on.
TEST_F(StalledPipe, AWriteTheDeviceDoesNotTakeEndsAtItsTimeOut) {
  TBoundedWriter writer([this](const std::uint8_t* data, std::size_t length) { return BlockingWrite(data, length); });
  std::vector<std::uint8_t> report(kReportLength, 'A');
  EXPECT_FALSE(writer.Write(report.data(), report.size(), kTimeoutMs));
  report.assign(kReportLength, 'B');
  EXPECT_FALSE(writer.Write(report.data(), report.size(), kTimeoutMs));

  EXPECT_EQ(ReadExactly(filled_), std::vector<std::uint8_t>(filled_, 0xEE));
  EXPECT_EQ(ReadExactly(kReportLength), std::vector<std::uint8_t>(kReportLength, 'A'));
  report.assign(kReportLength, 'C');
  EXPECT_TRUE(writer.Write(report.data(), report.size(), kTimeoutMs * 50));
  EXPECT_EQ(ReadExactly(kReportLength), report);
}

TEST(BoundedWriter, AFailedWriteIsReported) {
  int calls = 0;
  TBoundedWriter writer([&calls](const std::uint8_t*, std::size_t) { return ++calls != 2; });
  const std::uint8_t report[3] = {0, 1, 2};
  EXPECT_TRUE(writer.Write(report, sizeof report, 5000));
  EXPECT_FALSE(writer.Write(report, sizeof report, 5000));
  EXPECT_TRUE(writer.Write(report, sizeof report, 5000));
  EXPECT_EQ(calls, 3);
}

}  // namespace
