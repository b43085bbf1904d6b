/*
 * Turns host output reports into request packets and queues reply packets as input reports for one
 * sender thread. PacketAssembler keeps a single partial packet keyed by the report tag;
 * SplitPacket does the reverse for replies. ReportSender keeps one deque shared by reply reports
 * and timed tasks: SendPacket and Schedule append under the lock, and the thread started in the
 * constructor takes the front item once it is due and delivers or runs it outside the lock.
 */
#include "packetlink.h"

#include <algorithm>
#include <future>
#include <memory>

#include "common/bytes.h"

namespace vsim {

std::optional<Packet> PacketAssembler::Add(std::span<const std::uint8_t> report) {
  std::uint32_t tag = 0;
  if (report.size() < kReportSize || !bytes::Get(report, 1, tag)) return std::nullopt;
  std::size_t from = 5;
  // A first report carries code and length at bytes 5 and 7 and data from byte 9; a report
  // continuing the pending packet carries data from byte 5.
  if (!pending_ || tag != tag_) {
    std::uint16_t code = 0, length = 0;
    (void)bytes::Get(report, 5, code);
    (void)bytes::Get(report, 7, length);
    // Cleared first so that an invalid header also abandons any partly assembled packet.
    pending_ = false;
    if (length < 4 || length > kMaxRequestLength) return std::nullopt;
    pending_ = true;
    tag_ = tag;
    expected_ = length - 4u;
    packet_ = Packet{code, {}};
    packet_.data.reserve(expected_);
    from = 9;
  }
  // Example: length 104 means 100 data bytes, taken as 56 from the first report and 44 from the
  // second; length 4 completes at once with empty data.
  const std::size_t take = std::min(expected_ - packet_.data.size(), kReportSize - from);
  packet_.data.insert(packet_.data.end(), report.begin() + static_cast<std::ptrdiff_t>(from),
                      report.begin() + static_cast<std::ptrdiff_t>(from + take));
  if (packet_.data.size() < expected_) return std::nullopt;
  pending_ = false;
  return std::move(packet_);
}

std::vector<std::vector<std::uint8_t>> SplitPacket(std::uint32_t tag, std::uint16_t code, std::span<const std::uint8_t> data) {
  bytes::Writer stream;
  stream.Write(code);
  stream.Write(static_cast<std::uint16_t>(data.size() + 4));
  stream.WriteBytes(data);
  std::vector<std::vector<std::uint8_t>> reports;
  // Example: 100 data bytes make a 104-byte stream, sent as 60 then 44 bytes; byte 0 and the rest
  // of the last report stay zero. Empty data still gives one report.
  for (std::size_t offset = 0; offset < stream.Size(); offset += kStreamBytesPerReport) {
    std::vector<std::uint8_t> report(kReportSize, 0);
    (void)bytes::Put(std::span<std::uint8_t>(report), 1, tag);
    const std::size_t n = std::min(kStreamBytesPerReport, stream.Size() - offset);
    std::copy_n(stream.Data().begin() + static_cast<std::ptrdiff_t>(offset), n, report.begin() + 5);
    reports.push_back(std::move(report));
  }
  return reports;
}

// thread_ is the last member, so the queue, lock and flags exist before Run starts.
ReportSender::ReportSender() : thread_([this] { Run(); }) {}

ReportSender::~ReportSender() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ReportSender::SetFaults(const Faults& faults) {
  std::lock_guard<std::mutex> guard(lock_);
  // Reseeding only on a new seed lets repeated SetFaults calls continue the same draw sequence
  // instead of replaying it.
  if (faults.seed != faults_.seed) random_.seed(faults.seed);
  faults_ = faults;
}

Faults ReportSender::GetFaults() const {
  std::lock_guard<std::mutex> guard(lock_);
  return faults_;
}

Counters ReportSender::GetCounters() const {
  std::lock_guard<std::mutex> guard(lock_);
  return counters_;
}

ReportSender::Clock::time_point ReportSender::NextDue(std::chrono::microseconds delay) {
  // Never earlier than the previous item, so due times never decrease along the queue; with
  // pacing, at least 1 ms later. Example: three reports queued at once with no latency fall due at
  // now, now + 1 ms and now + 2 ms.
  Clock::time_point due = std::max(Clock::now() + delay, lastDue_);
  if (faults_.pacing) due = std::max(due, lastDue_ + std::chrono::milliseconds(1));
  lastDue_ = due;
  return due;
}

void ReportSender::SendPacket(vhid::VirtualHidDevice* device, std::uint16_t code, std::span<const std::uint8_t> data) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++counters_.packetsOut;
    // All reports of one packet get one random tag and are queued under one lock, so no other
    // packet's reports fall between them.
    for (std::vector<std::uint8_t>& report : SplitPacket(static_cast<std::uint32_t>(random_()), code, data)) {
      queue_.push_back(Item{NextDue(faults_.latency), device, std::move(report), {}});
    }
  }
  wake_.notify_all();
}

void ReportSender::Schedule(std::chrono::milliseconds delay, std::function<void()> task) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The delay counts from the last queued item, not from now, and later items then wait behind
    // the task.
    const Clock::time_point due = std::max(Clock::now(), lastDue_) + delay;
    lastDue_ = due;
    queue_.push_back(Item{due, nullptr, {}, std::move(task)});
  }
  wake_.notify_all();
}

void ReportSender::WaitUntilIdle() {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> idle = done->get_future();
  // This task runs only after everything queued before it; the promise is held by a shared pointer
  // because std::function needs a copyable callable.
  Schedule(std::chrono::milliseconds(0), [done] { done->set_value(); });
  idle.wait();
}

void ReportSender::TakeOutputReport() {
  Clock::time_point slot;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++counters_.reportsIn;
    if (!faults_.pacing) return;
    slot = std::max(Clock::now(), lastOutput_ + std::chrono::milliseconds(1));
    lastOutput_ = slot;
  }
  std::this_thread::sleep_until(slot);
}

void ReportSender::CountRequest(const Packet& packet) {
  std::lock_guard<std::mutex> guard(lock_);
  ++counters_.packetsIn;
  requests_.push_back(LoggedRequest{counters_.packetsIn, packet.code, packet.data});
  if (requests_.size() > kRequestLogSize) requests_.pop_front();
}

std::vector<LoggedRequest> ReportSender::Requests(std::uint64_t after) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<LoggedRequest> newer;
  for (const LoggedRequest& request : requests_)
    if (request.serial > after) newer.push_back(request);
  return newer;
}

void ReportSender::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  // Only reply reports go; timed tasks stay, so a scheduled switch still happens and a pending
  // WaitUntilIdle still returns.
  std::erase_if(queue_, [](const Item& item) { return !item.task; });
}

void ReportSender::Deliver(Item& item) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    // A dropped report is never also corrupted; every draw advances random_, so the outcome
    // depends on the seed and the order of reports.
    if (faults_.dropRate > 0 && chance(random_) < faults_.dropRate) {
      ++counters_.dropped;
      return;
    }
    if (faults_.corruptRate > 0 && chance(random_) < faults_.corruptRate) {
      // Byte 0, the report id, is never altered, and XOR with 1..255 always changes the chosen
      // byte.
      const std::size_t at = 1 + random_() % (kReportSize - 1);
      item.report[at] ^= static_cast<std::uint8_t>(1 + random_() % 255);
      ++counters_.corrupted;
    }
    ++counters_.reportsOut;
  }
  item.device->SendInputReport(item.report);
}

void ReportSender::Run() {
  std::unique_lock<std::mutex> lock(lock_);
  while (!stopping_) {
    if (queue_.empty()) {
      wake_.wait(lock);
      continue;
    }
    // Only the front needs checking because due times never decrease; after any wake the loop
    // checks stopping_ and the front again.
    if (Clock::now() < queue_.front().due) {
      wake_.wait_until(lock, queue_.front().due);
      continue;
    }
    Item item = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked while a task runs or a report goes out, so a task can call Schedule or SendPacket
    // without blocking on the lock.
    lock.unlock();
    if (item.task) {
      item.task();
    } else {
      Deliver(item);
    }
    lock.lock();
  }
}

}  // namespace vsim
