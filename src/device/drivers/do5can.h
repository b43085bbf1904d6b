// DO5 driver for an output module behind a gateway, on its CAN bus. Each
// transport operation is an exchange of frames whose 29-bit identifiers
// carry the command (bits 0-10), flags (bits 11-15; bit 12 set in a reply
// means acknowledged), the node (bits 16-19) and the module class
// (bits 20-28). Boot loading and flash programming go over USB only.
#pragma once

#include <cstdint>

#include "device/drivers/do5base.h"

class TCAN;
struct TCANFrame;

// Identifier of `command` to `node` of a module class.
std::uint32_t MakeCanIdentifier(std::uint32_t canClass, int node, std::uint32_t command);

// Flag bit of a reply identifier: the module acknowledged the request.
inline constexpr std::uint32_t CanAcknowledged = 0x1000;
// Listener mask of every exchange: replies match whatever their flag bits.
inline constexpr std::uint32_t CanReplyMask = 0x1FFF07FF;

// One request/reply exchange on `can`: subscribes to `filterId`, sends
// `request` (none: send nothing and only listen), waits up to `timeoutMs`
// for one frame. 0 with the frame in `reply`, DriverNoLink without a link or
// listener, DriverNoReply without a reply, or the send's error.
int CanExchange(TCAN* can, std::uint32_t filterId, const TCANFrame* request, TCANFrame& reply, int timeoutMs);

class TZR5CAN : public TZR5Base {
 public:
  static constexpr std::uint32_t CanClass = 0x0C0;
  static constexpr std::uint32_t CommandReadChannels = 0x021;
  static constexpr std::uint32_t CommandReadFirmwareInfo = 0x030;
  static constexpr std::uint32_t CommandBeginMapWrite = 0x031;
  static constexpr std::uint32_t CommandEndMapWrite = 0x032;
  static constexpr std::uint32_t CommandPrepareReload = 0x033;
  static constexpr std::uint32_t CommandReloadConfig = 0x034;
  static constexpr std::uint32_t CommandReadMemory = 0x102;
  static constexpr std::uint32_t CommandReadFlash = 0x103;
  static constexpr std::uint32_t CommandSetWriteAddress = 0x104;
  static constexpr std::uint32_t CommandWriteData = 0x106;
  static constexpr std::uint32_t CommandHardwareInfo = 0x110;  // 0x110..0x113: 8 bytes each
  static constexpr std::uint32_t CommandErrorCodes = 0x115;    // 0x115..0x11A
  static constexpr int MemoryChunk = 256;
  static constexpr int TimeoutMs = 500;
  static constexpr int ErrorCodesTimeoutMs = 250;

  // `can` belongs to the gateway's device object and outlives the driver.
  TZR5CAN(TCAN* can, int node);

  int PrepareReload() override;
  int ReloadConfig() override;
  int ReadChannels(int count, const std::uint8_t* ids, int replyLength, std::uint8_t* reply) override;
  int ReadFirmwareInfo(std::uint8_t* buffer) override;
  int ReadHardwareInfo(std::uint8_t* buffer) override;
  int BeginMapWrite() override;
  int EndMapWrite() override;
  // Reads repeat a chunk that gets no answer, as do the map write markers
  // (TZR5::Retried).
  int ReadMemory(std::uint32_t address, std::uint8_t* buffer, int length) override;
  int WriteMemory(std::uint32_t address, const std::uint8_t* buffer, int length) override;
  int ReadFlash(std::uint32_t address, std::uint8_t* buffer, int length) override;
  int ReadErrorCodes(std::uint8_t* buffer) override;

  // Identifier of `command` to this module.
  virtual std::uint32_t MakeCanId(std::uint32_t command);
  // Sets the frame's identifier field (extended flag included) and length
  // code for `command`.
  virtual void InitCanFrame(TCANFrame& frame, std::uint32_t command, std::uint8_t lengthCode);

  [[nodiscard]] TCAN* Can() const { return can_; }
  [[nodiscard]] int Node() const { return node_; }

 private:
  // A request without data whose one reply must be acknowledged.
  int AcknowledgedCommand(std::uint32_t command);
  // Sends `count` requests without data, commands `firstCommand` onward in
  // one go, and gathers one reply to each into `replies`, in request order
  // (WaitAll: DriverNotAllReplied when one is missing).
  int GatherReplies(std::uint32_t firstCommand, TCANFrame* replies, int count, int timeoutMs);
  int ReadChunked(std::uint32_t command, std::uint32_t address, std::uint8_t* buffer, int length);
  int ReadChunk(std::uint32_t command, std::uint32_t address, std::uint8_t* buffer, int count);
  int SetWriteAddress(std::uint32_t address);
  int WriteChunk(std::uint32_t address, const std::uint8_t* buffer, int count);

  TCAN* can_;
  int node_;
};
