/*
 * Implements the DO5 transport over CAN. Every frame uses an extended identifier made of class,
 * node and an 11-bit command. Each exchange subscribes a listener for the reply identifier before
 * sending, so a quick reply is already captured, and unsubscribes afterwards. Simple commands use
 * one frame each way and succeed only when the reply identifier carries CanAcknowledged.
 * Multi-part records are gathered from several commands through one listener set. Memory and flash
 * move in MemoryChunk pieces split into 8-byte frames; reads are retried through Retried.
 * WriteMemory sets the module's write address once and relies on the module to advance it.
 */
#include "device/drivers/do5can.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <span>
#include <vector>

#include "common/bytes.h"
#include "device/link/can.h"
#include "device/link/timeout.h"

namespace {

// The command sits in the low 11 bits; MakeCanIdentifier puts the node in bits 16–19 and the class
// from bit 20.
constexpr std::uint32_t CommandMask = 0x7FF;
constexpr int HardwareInfoReplies = 4;
constexpr int ErrorCodesReplies = 6;

// Strips class, node and flag bits so a reply's command can be compared with the one requested.
std::uint32_t CommandOf(const TCANFrame& frame) { return frame.Id & CommandMask; }

bool IsAcknowledged(const TCANFrame& frame) { return (frame.Id & CanAcknowledged) != 0; }

std::uint32_t U32Of(const TCANFrame& frame) {
  std::uint32_t value = 0;
  (void)bytes::Get(std::span<const std::uint8_t>(frame.Data), 0, value);
  return value;
}

// Rounds up to whole 8-byte frames: 20 bytes give (20+7)/8 = 3 frames, and 0 bytes give 0 frames.
int FramesFor(int count) { return (count + TCANFrame::MaxLength - 1) / TCANFrame::MaxLength; }

}  // namespace

// Example: class 0x0D0, node 3, command 0x02B give 0x0D000000 + 0x30000 + 0x02B = 0x0D03002B. A
// node of 0x13 is masked down to 3.
std::uint32_t MakeCanIdentifier(std::uint32_t canClass, int node, std::uint32_t command) {
  return (canClass << 20) + (static_cast<std::uint32_t>(node & 0xF) << 16) + (command & CommandMask);
}

// A null request only listens. After a successful Subscribe, the listener is removed on every
// path, and a failure from Send or ReadFrames is returned unchanged.
int CanExchange(TCAN* can, std::uint32_t filterId, const TCANFrame* request, TCANFrame& reply, int timeoutMs) {
  if (can == nullptr) return DriverNoLink;
  TCANNotify* listener = can->Subscribe(CanReplyMask, filterId);
  if (listener == nullptr) return DriverNoLink;
  int status = request != nullptr ? can->Send(request, 1) : 0;
  if (status == 0) status = listener->ReadFrames(&reply, 1, timeoutMs);
  can->Unsubscribe(listener);
  return status;
}

TZR5CAN::TZR5CAN(TCAN* can, int node) : can_(can), node_(node) {}

std::uint32_t TZR5CAN::MakeCanId(std::uint32_t command) { return MakeCanIdentifier(CanClass, node_, command); }

void TZR5CAN::InitCanFrame(TCANFrame& frame, std::uint32_t command, std::uint8_t lengthCode) {
  frame.Id = MakeCanId(command) | TCANFrame::ExtendedFlag;
  frame.Length = lengthCode;
}

// The reply's data is ignored; only the acknowledged bit in its identifier decides between 0 and
// DriverRefused.
int TZR5CAN::AcknowledgedCommand(std::uint32_t command) {
  TCANFrame request;
  TCANFrame reply;
  InitCanFrame(request, command, 0);
  if (const int status = CanExchange(can_, MakeCanId(command), &request, reply, TimeoutMs); status != 0)
    return status;
  return IsAcknowledged(reply) ? 0 : DriverRefused;
}

int TZR5CAN::PrepareReload() { return AcknowledgedCommand(CommandPrepareReload); }

// Stops if the prepare step fails. Neither step goes through Retried.
int TZR5CAN::ReloadConfig() {
  if (const int status = PrepareReload(); status != 0) return status;
  return AcknowledgedCommand(CommandReloadConfig);
}

// Entering or leaving the map-write state twice is the same as once.
int TZR5CAN::BeginMapWrite() {
  // Only DriverNoReply is retried; a DriverRefused reply returns at once.
  return Retried([this] { return AcknowledgedCommand(CommandBeginMapWrite); });
}

int TZR5CAN::EndMapWrite() {
  return Retried([this] { return AcknowledgedCommand(CommandEndMapWrite); });
}

int TZR5CAN::ReadFirmwareInfo(std::uint8_t* buffer) {
  TCANFrame request;
  TCANFrame reply;
  InitCanFrame(request, CommandReadFirmwareInfo, 0);
  if (const int status = CanExchange(can_, MakeCanId(CommandReadFirmwareInfo), &request, reply, TimeoutMs);
      status != 0)
    return status;
  if (!IsAcknowledged(reply)) return DriverRefused;
  // The reply must be exactly FirmwareInfoSize (8) bytes.
  if (reply.Length != FirmwareInfoSize) return DriverBadFrame;
  std::memcpy(buffer, reply.Data, FirmwareInfoSize);
  return 0;
}

// Subscribes one listener per command, from firstCommand to firstCommand+count-1, into one set
// before anything is sent. It then sends all requests in one Send and waits for every reply with
// WaitAll.
int TZR5CAN::GatherReplies(std::uint32_t firstCommand, TCANFrame* replies, int count, int timeoutMs) {
  if (can_ == nullptr) return DriverNoLink;
  std::vector<TCANFrame> requests(static_cast<std::size_t>(count));
  auto set = can_->NewListenerSet();
  int status = 0;
  // The first failed subscription stops the loop, and the later checks skip the Send.
  for (int i = 0; i < count && status == 0; ++i) {
    const std::uint32_t command = firstCommand + static_cast<std::uint32_t>(i);
    InitCanFrame(requests[static_cast<std::size_t>(i)], command, 0);
    if (can_->SubscribeInto(*set, CanReplyMask, MakeCanId(command)) == nullptr) status = DriverNoLink;
  }
  if (status == 0) status = can_->Send(requests.data(), count);
  if (status == 0) status = set->WaitAll(replies, timeoutMs);
  // The set is released on every path, failure included.
  can_->ReleaseListenerSet(std::move(set));
  return status;
}

// Four commands times 8 bytes gives HardwareInfoSize (32). The caller's buffer is filled only
// after all four replies pass the checks.
int TZR5CAN::ReadHardwareInfo(std::uint8_t* buffer) {
  std::array<TCANFrame, HardwareInfoReplies> replies;
  if (const int status = GatherReplies(CommandHardwareInfo, replies.data(), HardwareInfoReplies, TimeoutMs);
      status != 0)
    return status;
  std::array<std::uint8_t, HardwareInfoSize> record{};
  for (const TCANFrame& reply : replies) {
    if (reply.Length != TCANFrame::MaxLength) return DriverBadFrame;
    const std::uint32_t part = CommandOf(reply) - CommandHardwareInfo;
    // Rejects a command outside the four requested. A command below the first would make the
    // unsigned `part` wrap, so the first test catches it.
    if (CommandOf(reply) < CommandHardwareInfo || part >= HardwareInfoReplies) return DriverUnexpectedReply;
    // Places each reply by its command rather than by arrival order: command CommandHardwareInfo+2
    // fills bytes 16 to 23.
    std::memcpy(record.data() + part * TCANFrame::MaxLength, reply.Data, TCANFrame::MaxLength);
  }
  std::memcpy(buffer, record.data(), record.size());
  return 0;
}

// Six commands give 4 + 5×8 = 44 bytes, which is ErrorCodesSize. ErrorCodesTimeoutMs is used
// instead of TimeoutMs.
int TZR5CAN::ReadErrorCodes(std::uint8_t* buffer) {
  std::array<TCANFrame, ErrorCodesReplies> replies;
  if (const int status = GatherReplies(CommandErrorCodes, replies.data(), ErrorCodesReplies, ErrorCodesTimeoutMs);
      status != 0)
    return status;
  // Reply 0x115 holds the record's first 4 bytes, 0x116..0x11A 8 bytes each.
  std::array<std::uint8_t, ErrorCodesSize> record{};
  for (const TCANFrame& reply : replies) {
    if (!IsAcknowledged(reply)) return DriverRefused;
    const std::uint32_t command = CommandOf(reply);
    if (command == CommandErrorCodes) {
      std::memcpy(record.data(), reply.Data, 4);
    } else if (command > CommandErrorCodes && command < CommandErrorCodes + ErrorCodesReplies) {
      // Example: command CommandErrorCodes+3 lands at 4 + 2×8 = 20, filling bytes 20 to 27.
      std::memcpy(record.data() + 4 + (command - CommandErrorCodes - 1) * 8, reply.Data, 8);
    } else {
      return DriverBadFrame;
    }
  }
  std::memcpy(buffer, record.data(), record.size());
  return 0;
}

// Each reply frame carries a channel id in its first data byte and the
// channel's value after it; replies come in any order.
int TZR5CAN::ReadChannels(int count, const std::uint8_t* ids, int replyLength, std::uint8_t* reply) {
  // With count 0 nothing is sent or awaited, and the call gives 0 only when replyLength is 0.
  if (can_ == nullptr) return DriverNoLink;
  if (count < 0 || replyLength < 0) return DriverBadRequest;
  // Packs up to 8 ids per request frame, with each frame's length set to its id count: 20 ids make
  // frames of 8, 8 and 4.
  std::vector<TCANFrame> requests(static_cast<std::size_t>(FramesFor(count)));
  for (std::size_t f = 0; f < requests.size(); ++f) {
    const int first = static_cast<int>(f) * TCANFrame::MaxLength;
    const int n = std::min(TCANFrame::MaxLength, count - first);
    InitCanFrame(requests[f], CommandReadChannels, static_cast<std::uint8_t>(n));
    std::memcpy(requests[f].Data, ids + first, static_cast<std::size_t>(n));
  }
  // One listener serves all replies because they share the ReadChannels identifier.
  TCANNotify* listener = can_->Subscribe(CanReplyMask, MakeCanId(CommandReadChannels));
  if (listener == nullptr) return DriverNoLink;
  int status = can_->Send(requests.data(), static_cast<int>(requests.size()));
  std::vector<TCANFrame> collected;
  // A single deadline covers the whole collection, not each frame.
  const TTimeout timeout(TimeoutMs);
  while (status == 0 && static_cast<int>(collected.size()) < count) {
    // When the deadline passes, the loop ends and the shortfall becomes DriverRepliesMissing.
    if (!listener->Fifo.WaitHasAtLeast(TCANFrame::RecordSize, timeout.Deadline())) break;
    TCANFrame frame;
    // A zero wait is enough because a whole frame record is already queued. An empty frame has no
    // id byte and is skipped.
    if (listener->ReadFrames(&frame, 1, 0) != 0 || frame.Length == 0) continue;
    // Keeps only the first reply for each id. If the request names an id twice, it cannot reach
    // `count` distinct replies and runs to the deadline.
    const bool seen = std::any_of(collected.begin(), collected.end(),
                                  [&](const TCANFrame& c) { return c.Data[0] == frame.Data[0]; });
    if (!seen) collected.push_back(frame);
  }
  can_->Unsubscribe(listener);
  // A Send failure is reported ahead of any missing replies.
  if (status != 0) return status;
  if (static_cast<int>(collected.size()) < count) return DriverRepliesMissing;

  int written = 0;
  // Values go out in the caller's id order, whatever order they arrived in. Each value is the
  // frame length minus the id byte: ids {A, B} with reply lengths 3 and 5 need replyLength 2 + 4 =
  // 6.
  for (int i = 0; i < count; ++i) {
    const auto frame = std::find_if(collected.begin(), collected.end(),
                                    [&](const TCANFrame& c) { return c.Data[0] == ids[i]; });
    if (frame == collected.end()) return DriverRepliesMissing;
    // Empty frames were dropped earlier, so valueBytes is at least 0.
    const int valueBytes = std::min<int>(frame->Length, TCANFrame::MaxLength) - 1;
    // Never write past the caller's buffer, whatever the module sends.
    if (written + valueBytes > replyLength) return DriverWrongLength;
    std::memcpy(reply + written, frame->Data + 1, static_cast<std::size_t>(valueBytes));
    written += valueBytes;
  }
  // Fewer bytes than the channels' sizes would shift every later value.
  return written == replyLength ? 0 : DriverWrongLength;
}

// Sends a 6-byte request: the address as a u32 at byte 0 and the count as a u16 at byte 4. It then
// expects FramesFor(count) replies, taken in byte order.
int TZR5CAN::ReadChunk(std::uint32_t command, std::uint32_t address, std::uint8_t* buffer, int count) {
  TCANFrame request;
  InitCanFrame(request, command, 6);
  std::span<std::uint8_t> data(request.Data);
  (void)bytes::Put(data, 0, address);
  (void)bytes::Put(data, 4, static_cast<std::uint16_t>(count));
  TCANNotify* listener = can_->Subscribe(CanReplyMask, MakeCanId(command));
  if (listener == nullptr) return DriverNoLink;
  const int frames = FramesFor(count);
  std::vector<TCANFrame> replies(static_cast<std::size_t>(frames));
  int status = can_->Send(&request, 1);
  if (status == 0) status = listener->ReadFrames(replies.data(), frames, TimeoutMs);
  can_->Unsubscribe(listener);
  if (status != 0) return status;
  int done = 0;
  for (const TCANFrame& reply : replies) {
    if (!IsAcknowledged(reply)) return DriverRefused;
    // Each reply must be full except the last: count 20 expects lengths 8, 8 and 4.
    const int expected = std::min(TCANFrame::MaxLength, count - done);
    if (reply.Length != expected) return DriverBadFrame;
    std::memcpy(buffer + done, reply.Data, static_cast<std::size_t>(expected));
    done += expected;
  }
  return 0;
}

// With length 0 nothing is sent. Each MemoryChunk piece is requested at address + done and retried
// on DriverNoReply, which is harmless because a read changes nothing.
int TZR5CAN::ReadChunked(std::uint32_t command, std::uint32_t address, std::uint8_t* buffer, int length) {
  if (can_ == nullptr) return DriverNoLink;
  if (length < 0) return DriverBadRequest;
  for (int done = 0; done < length;) {
    const int count = std::min(MemoryChunk, length - done);
    const std::uint32_t at = address + static_cast<std::uint32_t>(done);
    // `at` and `count` are fixed for the iteration, so every retry asks for the same piece.
    if (const int status = Retried([&] { return ReadChunk(command, at, buffer + done, count); }); status != 0)
      return status;
    done += count;
  }
  return 0;
}

int TZR5CAN::ReadMemory(std::uint32_t address, std::uint8_t* buffer, int length) {
  return ReadChunked(CommandReadMemory, address, buffer, length);
}

int TZR5CAN::ReadFlash(std::uint32_t address, std::uint8_t* buffer, int length) {
  return ReadChunked(CommandReadFlash, address, buffer, length);
}

int TZR5CAN::SetWriteAddress(std::uint32_t address) {
  TCANFrame request;
  TCANFrame reply;
  InitCanFrame(request, CommandSetWriteAddress, 4);
  (void)bytes::Put(std::span<std::uint8_t>(request.Data), 0, address);
  if (const int status = CanExchange(can_, MakeCanId(CommandSetWriteAddress), &request, reply, TimeoutMs);
      status != 0)
    return status;
  if (!IsAcknowledged(reply)) return DriverRefused;
  // The module must echo the address in its first 4 bytes, or the reply counts as a bad frame.
  return reply.Length >= 4 && U32Of(reply) == address ? 0 : DriverBadFrame;
}

// The module advances its write address itself; each reply echoes the
// address just past the bytes of its frame.
int TZR5CAN::WriteChunk(std::uint32_t address, const std::uint8_t* buffer, int count) {
  // `address` is not sent. It only predicts the echoes, so the module's write pointer must already
  // stand there; count 20 is sent as 8, 8 and 4 bytes and expects echoes address+8, +16 and +20.
  const int frames = FramesFor(count);
  std::vector<TCANFrame> requests(static_cast<std::size_t>(frames));
  for (int f = 0; f < frames; ++f) {
    const int n = std::min(TCANFrame::MaxLength, count - f * TCANFrame::MaxLength);
    InitCanFrame(requests[static_cast<std::size_t>(f)], CommandWriteData, static_cast<std::uint8_t>(n));
    std::memcpy(requests[static_cast<std::size_t>(f)].Data, buffer + f * TCANFrame::MaxLength,
                static_cast<std::size_t>(n));
  }
  TCANNotify* listener = can_->Subscribe(CanReplyMask, MakeCanId(CommandWriteData));
  if (listener == nullptr) return DriverNoLink;
  std::vector<TCANFrame> replies(static_cast<std::size_t>(frames));
  int status = can_->Send(requests.data(), frames);
  if (status == 0) status = listener->ReadFrames(replies.data(), frames, TimeoutMs);
  can_->Unsubscribe(listener);
  if (status != 0) return status;
  std::uint32_t next = address;
  for (int f = 0; f < frames; ++f) {
    const TCANFrame& reply = replies[static_cast<std::size_t>(f)];
    // `next` advances by each frame's length before the echo is compared.
    next += requests[static_cast<std::size_t>(f)].Length;
    if (!IsAcknowledged(reply)) return DriverRefused;
    if (reply.Length < 4 || U32Of(reply) != next) return DriverBadFrame;
  }
  return 0;
}

int TZR5CAN::WriteMemory(std::uint32_t address, const std::uint8_t* buffer, int length) {
  if (can_ == nullptr) return DriverNoLink;
  if (length < 0) return DriverBadRequest;
  // The address is set even when length is 0. The chunks that follow must go in order, because
  // each continues where the module's pointer stopped.
  if (const int status = SetWriteAddress(address); status != 0) return status;
  for (int done = 0; done < length;) {
    const int count = std::min(MemoryChunk, length - done);
    // A failed chunk is not retried here. A later WriteMemory sets the address again before
    // writing.
    if (const int status = WriteChunk(address + static_cast<std::uint32_t>(done), buffer + done, count); status != 0)
      return status;
    done += count;
  }
  return 0;
}
