/*
 * Implements the DO5 driver over USB packets. Every operation funnels into Exchange, which holds a
 * per-code mutex from CodeLock while it subscribes to the reply code, sends one request, waits and
 * unsubscribes. StatusExchange adds the check of the leading status byte, and Command is a status
 * exchange without data. Memory and flash transfers loop over chunks in ReadChunked and
 * WriteChunked, which build each request with FillAddressRequest. The identity, memory and flash
 * reads and the map-write markers go through Retried, while writes, erases and programming
 * requests are sent once.
 */
#include "device/drivers/do5usbbase.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "common/bytes.h"
#include "device/link/usb.h"

namespace {

constexpr int CommandTimeoutMs = 1000;
// Only the channel reads use this shorter wait, and they are not retried.
constexpr int ChannelsTimeoutMs = 200;
constexpr int ProgrammingTimeoutMs = 500;
constexpr int ErrorCodesTimeoutMs = 500;
constexpr int AddressHeaderLength = 6;  // address u32, count u16

// Request data of the memory commands: address, count, then the bytes to
// write (none for reads).
int FillAddressRequest(TUSBPacket& request, std::uint32_t address, int count, const std::uint8_t* payload) {
  std::span<std::uint8_t> data(request.Data, TUSBPacket::MaxDataLength);
  (void)bytes::Put(data, 0, address);
  (void)bytes::Put(data, 4, static_cast<std::uint16_t>(count));
  if (payload != nullptr) std::memcpy(request.Data + AddressHeaderLength, payload, static_cast<std::size_t>(count));
  // The returned request length counts the header and any payload: a 256-byte write gives 262, and
  // a read of any count gives 6.
  return AddressHeaderLength + (payload != nullptr ? count : 0);
}

}  // namespace

TZR5USBBase::TZR5USBBase(TUSB* usb) : usb_(usb) {}

bool TZR5USBBase::Has(TCapability capability) const {
  // Adds the boot application capability to whatever the base class reports.
  return capability == TCapability::BootApplication || TZR5Base::Has(capability);
}

int TZR5USBBase::Exchange(std::uint16_t code, const std::uint8_t* data, int length, int timeoutMs,
                          TUSBPacket& reply) {
  if (usb_ == nullptr) return DriverNoLink;
  if (length < 0 || length > TUSBPacket::MaxDataLength) return DriverBadRequest;
  // The code's lock is held across subscribe, send, wait and unsubscribe, so a second exchange on
  // this code cannot take the first one's reply; exchanges on other codes are not blocked.
  const std::lock_guard oneAtATime(CodeLock(code));
  // Subscribing before sending means a reply that comes back at once still finds a listener.
  TUSBNotify* listener = usb_->Subscribe(code);
  if (listener == nullptr) return DriverNoLink;
  auto request = std::make_unique<TUSBPacket>();
  request->Code = code;
  request->DataLength = length;
  if (length > 0) std::memcpy(request->Data, data, static_cast<std::size_t>(length));
  int status = usb_->Send(request.get());
  if (status == 0) status = listener->WaitPacket(&reply, timeoutMs);
  // Reached on every path after a successful subscribe, a failed send included, so no listener is
  // left behind.
  usb_->Unsubscribe(listener);
  return status;
}

std::mutex& TZR5USBBase::CodeLock(std::uint16_t code) {
  const std::lock_guard guard(codeLocksGuard_);
  // operator[] inserts an empty pointer for a new code, and the mutex is created on first use; the
  // returned reference stays valid after the guard is released because nothing here removes
  // entries.
  std::unique_ptr<std::mutex>& lock = codeLocks_[code];
  if (!lock) lock = std::make_unique<std::mutex>();
  return *lock;
}

int TZR5USBBase::StatusExchange(std::uint16_t code, const std::uint8_t* data, int length, int timeoutMs,
                                TUSBPacket& reply) {
  if (const int status = Exchange(code, data, length, timeoutMs, reply); status != 0) return status;
  // An empty reply has no status byte to test; a refused reply still stays in `reply` for the
  // caller.
  if (reply.DataLength < 1) return DriverWrongLength;
  return reply.Data[0] == 0 ? 0 : DriverRefused;
}

int TZR5USBBase::Command(std::uint16_t code, int timeoutMs) {
  auto reply = std::make_unique<TUSBPacket>();
  return StatusExchange(code, nullptr, 0, timeoutMs, *reply);
}

int TZR5USBBase::PrepareReload() { return Command(CodePrepareReload, CommandTimeoutMs); }

int TZR5USBBase::ReloadConfig() {
  // The reload request goes out only after the prepare step succeeded; PrepareReload is virtual,
  // so a subclass's version runs here.
  if (const int status = PrepareReload(); status != 0) return status;
  return Command(CodeReloadConfig, CommandTimeoutMs);
}

// Entering or leaving the map-write state twice is the same as once.
int TZR5USBBase::BeginMapWrite() {
  return Retried([this] { return Command(CodeBeginMapWrite, CommandTimeoutMs); });
}

int TZR5USBBase::EndMapWrite() {
  return Retried([this] { return Command(CodeEndMapWrite, CommandTimeoutMs); });
}

int TZR5USBBase::EnterBootloader() { return Command(CodeEnterBootloader, CommandTimeoutMs); }

int TZR5USBBase::ExitBootloader() { return Command(CodeExitBootloader, CommandTimeoutMs); }

int TZR5USBBase::ReadChannels(int count, const std::uint8_t* ids, int replyLength, std::uint8_t* reply) {
  // The ids go out as the request data, so count is also the request length, and more ids than a
  // packet holds give DriverBadRequest from Exchange. The reply has no status byte and must be
  // exactly replyLength bytes.
  if (count < 0 || replyLength < 0) return DriverBadRequest;
  auto packet = std::make_unique<TUSBPacket>();
  if (const int status = Exchange(CodeReadChannels, ids, count, ChannelsTimeoutMs, *packet); status != 0)
    return status;
  if (packet->DataLength != replyLength) return DriverWrongLength;
  std::memcpy(reply, packet->Data, static_cast<std::size_t>(replyLength));
  return 0;
}

int TZR5USBBase::ReadFirmwareInfo(std::uint8_t* buffer) {
  auto reply = std::make_unique<TUSBPacket>();
  if (const int status =
          Retried([&] { return Exchange(CodeReadFirmwareInfo, nullptr, 0, CommandTimeoutMs, *reply); });
      status != 0)
    return status;
  // No status byte here: the reply must be exactly the record.
  if (reply->DataLength != FirmwareInfoSize) return DriverWrongLength;
  std::memcpy(buffer, reply->Data, FirmwareInfoSize);
  return 0;
}

int TZR5USBBase::ReadHardwareInfo(std::uint8_t* buffer) {
  auto reply = std::make_unique<TUSBPacket>();
  if (const int status =
          Retried([&] { return StatusExchange(CodeReadHardwareInfo, nullptr, 0, CommandTimeoutMs, *reply); });
      status != 0)
    return status;
  // The status byte comes first, so the record starts at Data + 1 and the reply must be exactly
  // one byte longer than the record.
  if (reply->DataLength != 1 + HardwareInfoSize) return DriverWrongLength;
  std::memcpy(buffer, reply->Data + 1, HardwareInfoSize);
  return 0;
}

int TZR5USBBase::ReadErrorCodes(std::uint8_t* buffer) {
  auto reply = std::make_unique<TUSBPacket>();
  // Sent once, without Retried, and the reply must be exactly ErrorCodesSize bytes.
  if (const int status = Exchange(CodeReadErrorCodes, nullptr, 0, ErrorCodesTimeoutMs, *reply); status != 0)
    return status;
  if (reply->DataLength != ErrorCodesSize) return DriverWrongLength;
  std::memcpy(buffer, reply->Data, ErrorCodesSize);
  return 0;
}

int TZR5USBBase::ReadChunked(std::uint16_t code, std::uint32_t address, std::uint8_t* buffer, int length) {
  if (length < 0) return DriverBadRequest;
  auto request = std::make_unique<TUSBPacket>();
  auto reply = std::make_unique<TUSBPacket>();
  for (int done = 0; done < length;) {
    // Chunks hold at most 256 bytes: 600 bytes at address A go as 256 at A, 256 at A+256 and 88 at
    // A+512.
    const int count = std::min(MemoryChunk, length - done);
    const int requestLength = FillAddressRequest(*request, address + static_cast<std::uint32_t>(done), count, nullptr);
    // The request is built once per chunk, outside the retry, so every attempt resends the same
    // address and count.
    if (const int status = Retried(
            [&] { return StatusExchange(code, request->Data, requestLength, CommandTimeoutMs, *reply); });
        status != 0)
      return status;
    // A short reply would leave stale bytes in the caller's buffer.
    if (reply->DataLength < 1 + count) return DriverWrongLength;
    // Byte 0 is the status, and bytes past the count are ignored. On a failure, earlier chunks
    // have already been copied and later ones stay unfilled.
    std::memcpy(buffer + done, reply->Data + 1, static_cast<std::size_t>(count));
    done += count;
  }
  return 0;
}

int TZR5USBBase::WriteChunked(std::uint16_t code, int chunk, std::uint32_t address, const std::uint8_t* buffer,
                              int length) {
  if (length < 0) return DriverBadRequest;
  auto request = std::make_unique<TUSBPacket>();
  auto reply = std::make_unique<TUSBPacket>();
  for (int done = 0; done < length;) {
    // Flash writes use 4,096-byte pages and memory writes 256-byte chunks; the header adds 6 bytes
    // to each request.
    const int count = std::min(chunk, length - done);
    const int requestLength =
        FillAddressRequest(*request, address + static_cast<std::uint32_t>(done), count, buffer + done);
    // Writes are not retried, and a failure stops the loop with the earlier chunks already sent to
    // the module.
    if (const int status = StatusExchange(code, request->Data, requestLength, CommandTimeoutMs, *reply); status != 0)
      return status;
    done += count;
  }
  return 0;
}

int TZR5USBBase::ReadMemory(std::uint32_t address, std::uint8_t* buffer, int length) {
  return ReadChunked(CodeReadMemory, address, buffer, length);
}

int TZR5USBBase::ReadFlash(std::uint32_t address, std::uint8_t* buffer, int length) {
  return ReadChunked(CodeReadFlash, address, buffer, length);
}

int TZR5USBBase::WriteMemory(std::uint32_t address, const std::uint8_t* buffer, int length) {
  return WriteChunked(CodeWriteMemory, MemoryChunk, address, buffer, length);
}

int TZR5USBBase::WriteFlash(std::uint32_t address, const std::uint8_t* buffer, bool bootloader, int length) {
  // `bootloader` picks the boot loader's write code; the page size stays the same.
  return WriteChunked(bootloader ? CodeBootloaderWriteFlash : CodeWriteFlash, FlashPage, address, buffer, length);
}

int TZR5USBBase::EraseFlashSector(int sector) {
  // Only the low byte is sent: sector 256 goes out as 0.
  const std::uint8_t data = static_cast<std::uint8_t>(sector & 0xFF);
  auto reply = std::make_unique<TUSBPacket>();
  return StatusExchange(CodeEraseFlashSector, &data, 1, CommandTimeoutMs, *reply);
}

int TZR5USBBase::BeginProgramming(int value) {
  // As with the sector, only the value's low 8 bits are sent.
  const std::uint8_t data = static_cast<std::uint8_t>(value & 0xFF);
  auto reply = std::make_unique<TUSBPacket>();
  return StatusExchange(CodeBeginProgramming, &data, 1, ProgrammingTimeoutMs, *reply);
}
