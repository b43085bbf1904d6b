// DO5 driver over the USB packet link: every transport operation is one or
// more request/reply exchanges of packets (subscribe to the reply code, send,
// wait, unsubscribe). Memory transfers are cut into chunks of 256 bytes,
// flash programming into pages of 4,096 bytes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "device/drivers/do5base.h"

class TUSB;
struct TUSBPacket;

class TZR5USBBase : public TZR5Base {
 public:
  // Packet codes of the requests; a reply carries its request's code.
  static constexpr std::uint16_t CodeReadMemory = 0x0003;
  static constexpr std::uint16_t CodeWriteMemory = 0x0004;
  static constexpr std::uint16_t CodeReadChannels = 0x0005;
  static constexpr std::uint16_t CodeReadFlash = 0x0006;
  static constexpr std::uint16_t CodeExitBootloader = 0x0021;
  static constexpr std::uint16_t CodeWriteFlash = 0x0022;
  static constexpr std::uint16_t CodeEraseFlashSector = 0x0023;
  static constexpr std::uint16_t CodeEnterBootloader = 0x0027;
  static constexpr std::uint16_t CodeReadErrorCodes = 0x00E8;
  static constexpr std::uint16_t CodeReadHardwareInfo = 0x00EA;
  static constexpr std::uint16_t CodeReadFirmwareInfo = 0x00EB;
  static constexpr std::uint16_t CodeBeginProgramming = 0x0100;
  static constexpr std::uint16_t CodeBootloaderWriteFlash = 0x0101;
  static constexpr std::uint16_t CodeReloadConfig = 0x5000;
  static constexpr std::uint16_t CodePrepareReload = 0x5001;
  static constexpr std::uint16_t CodeBeginMapWrite = 0x5002;
  static constexpr std::uint16_t CodeEndMapWrite = 0x5003;

  static constexpr int MemoryChunk = 256;
  static constexpr int FlashPage = 4096;

  // `usb` belongs to the device object and outlives the driver.
  explicit TZR5USBBase(TUSB* usb);

  // Boot loading and flash programming go over USB only.
  [[nodiscard]] bool Has(TCapability capability) const override;

  int PrepareReload() override;
  int ReloadConfig() override;
  int ReadChannels(int count, const std::uint8_t* ids, int replyLength, std::uint8_t* reply) override;
  int ReadFirmwareInfo(std::uint8_t* buffer) override;
  int ReadHardwareInfo(std::uint8_t* buffer) override;
  int BeginMapWrite() override;
  int EndMapWrite() override;
  int EnterBootloader() override;
  int ExitBootloader() override;
  // Memory and flash reads, the identity reads and the map write markers
  // repeat a request that gets no answer (TZR5::Retried). A reply shorter than its
  // status byte and the bytes asked for gives DriverWrongLength.
  int ReadMemory(std::uint32_t address, std::uint8_t* buffer, int length) override;
  int WriteMemory(std::uint32_t address, const std::uint8_t* buffer, int length) override;
  int ReadFlash(std::uint32_t address, std::uint8_t* buffer, int length) override;
  int WriteFlash(std::uint32_t address, const std::uint8_t* buffer, bool bootloader, int length) override;
  int EraseFlashSector(int sector) override;
  int BeginProgramming(int value) override;
  int ReadErrorCodes(std::uint8_t* buffer) override;

  [[nodiscard]] TUSB* Usb() const { return usb_; }

 private:
  // One exchange: 0 with the reply in `reply`, or DriverNoLink (no link or
  // listener), LinkFailed (the send failed), DriverNoReply (no reply within
  // `timeoutMs`), DriverBadRequest.
  int Exchange(std::uint16_t code, const std::uint8_t* data, int length, int timeoutMs, TUSBPacket& reply);
  // An exchange whose reply starts with a status byte: 0 is success,
  // anything else DriverRefused.
  int StatusExchange(std::uint16_t code, const std::uint8_t* data, int length, int timeoutMs, TUSBPacket& reply);
  int Command(std::uint16_t code, int timeoutMs);
  // Reads `length` bytes in chunks of 256 with `code` (memory or flash).
  int ReadChunked(std::uint16_t code, std::uint32_t address, std::uint8_t* buffer, int length);
  // Writes `length` bytes in chunks of `chunk` with `code`.
  int WriteChunked(std::uint16_t code, int chunk, std::uint32_t address, const std::uint8_t* buffer, int length);
  // The lock that keeps exchanges with reply code `code` one at a time.
  std::mutex& CodeLock(std::uint16_t code);

  TUSB* usb_;
  // A reply reaches every listener of its code, so threads that exchange
  // with the same code (the module session's worker and a window reading a
  // configuration block) take turns; exchanges with other codes (the live
  // channel polls) go on beside them.
  std::mutex codeLocksGuard_;
  std::map<std::uint16_t, std::unique_ptr<std::mutex>> codeLocks_;
};
