// The driver interface of every module: what the application can ask of a
// module, and which of it the module can do (Has). A configuration block
// is read and written by its id in the memory-block table
// (device/blocks/memoryblocks.h), which gives its place, size and memory;
// the operations that are not blocks (memory, identity, the map write
// markers, live channels, boot application and flash) have one operation
// each; so do the wideband modules' live frames. Typed records go through
// ReadRecord and WriteRecord
// (device/drivers/records.h). Every operation returns 0 on success or a
// negative status with one meaning (device/drivers/driverstatus.h): the
// driver's own or its link's, passed on unchanged. Buffers belong to the
// caller and must hold the size given here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

#include "device/blocks/memoryblocks.h"
#include "device/drivers/driverstatus.h"

// What a module can do; a driver answers DriverUnsupported to the operations
// of a capability it lacks.
enum class TCapability : std::uint8_t {
  Records,          // configuration blocks by id and the identity records
  MapMemory,        // data memory and the map write markers
  Channels,         // live values on request (ReadChannels)
  ErrorLog,         // the module's error-code record
  BootApplication,  // the boot application and flash programming
  WidebandFrames,   // live frames sent by the module itself, engine record, throttle calibration
};

class TZR5 {
 public:
  TZR5() = default;
  virtual ~TZR5() = default;
  TZR5(const TZR5&) = delete;
  TZR5& operator=(const TZR5&) = delete;

  [[nodiscard]] virtual bool Has(TCapability capability) const;

  // Sizes of the records that are not blocks of the memory-block table.
  static constexpr int FirmwareInfoSize = 8;
  static constexpr int HardwareInfoSize = 32;
  static constexpr int ErrorCodesSize = 44;
  static constexpr int SerialNumberSize = 16;
  static constexpr int GuidSize = 16;
  static constexpr int ModelInfoSize = 22;
  // Most channels one ReadChannels call may ask for.
  static constexpr int MaxChannels = 52;
  // How often a request that is safe to repeat is sent again when no
  // answer came.
  static constexpr int MaxRetries = 2;

  // Requests this driver sent again because no answer came (see Retried),
  // over its whole life; callers take the difference around an operation.
  [[nodiscard]] std::uint64_t Retries() const { return retries_.load(); }

  // Transport commands.
  virtual int PrepareReload();
  // PrepareReload, then reload: the module takes new configuration into use.
  virtual int ReloadConfig();
  // Live values of `count` channels, concatenated in request order into
  // `reply`, which holds `replyLength` bytes.
  virtual int ReadChannels(int count, const std::uint8_t* ids, int replyLength, std::uint8_t* reply);
  virtual int ReadFirmwareInfo(std::uint8_t* buffer);  // 8 bytes
  virtual int ReadHardwareInfo(std::uint8_t* buffer);  // 32 bytes
  virtual int BeginMapWrite();
  virtual int EndMapWrite();  // also after a failed map write
  virtual int EnterBootloader();
  virtual int ExitBootloader();
  virtual int ReadMemory(std::uint32_t address, std::uint8_t* buffer, int length);
  virtual int WriteMemory(std::uint32_t address, const std::uint8_t* buffer, int length);
  virtual int ReadFlash(std::uint32_t address, std::uint8_t* buffer, int length);
  // Programs flash in pages of 4,096 bytes; `bootloader` selects the boot
  // application's command.
  virtual int WriteFlash(std::uint32_t address, const std::uint8_t* buffer, bool bootloader, int length);
  virtual int EraseFlashSector(int sector);  // low byte sent
  virtual int BeginProgramming(int value);   // low byte sent

  // A block of the memory-block table, found through the module's
  // directories; `buffer` holds exactly the block's size. A directory reads
  // zero-filled past the size the module stores in its first u32.
  virtual int ReadBlock(blocks::BlockId id, std::span<std::uint8_t> buffer);
  // Writes a writable block (blocks::Writable), then makes the module reload
  // its configuration. "Feature" is written only as far as the module's own
  // block reaches (at most its size), and that size is put into the first
  // u32 of `buffer`.
  virtual int WriteBlock(blocks::BlockId id, std::span<std::uint8_t> buffer);

  virtual int ReadErrorCodes(std::uint8_t* buffer);    // 44 bytes
  virtual int ReadSerialNumber(std::uint8_t* buffer);  // 16 bytes of text
  virtual int ReadGuid(std::uint8_t* buffer);          // four u32
  virtual int ReadModelInfo(std::uint8_t* buffer);     // 22 bytes

  // Waits up to `timeoutMs` for the next live frame the module sends.
  // 0 with its 8 bytes in `buffer`; DriverNoReply when none arrived;
  // DriverWrongLength for a frame of another length.
  virtual int ReadLiveFrame(std::uint8_t* buffer, int timeoutMs);
  // Reads the 8-byte engine record. A reply of another length leaves
  // `buffer` as it was and still gives 0.
  virtual int ReadEngineRecord(std::uint8_t* buffer);
  // Reads the two throttle calibration words; a reply of another length
  // than 4 leaves its word as it was. Stops at the first failure.
  virtual int ReadTpsCalibration(std::uint32_t& first, std::uint32_t& second);

  // Runs `exchange` and, while it ends with DriverNoReply, up to MaxRetries
  // more times, counted in Retries. Only for requests whose repetition
  // changes nothing: reads, the begin and end markers of a map write, and
  // memory writes of the same bytes to the same address (a reply lost after
  // the module wrote them leaves it writing them once more). The drivers
  // repeat their reads and markers themselves; a map transfer repeats its
  // memory writes through this, whereas a configuration write during an
  // update stops at the first write without an answer.
  int Retried(const std::function<int()>& exchange);

 private:
  std::atomic<std::uint64_t> retries_{0};
};

// `driver` when it has `capability`, else null.
inline TZR5* WithCapability(TZR5* driver, TCapability capability) {
  return driver != nullptr && driver->Has(capability) ? driver : nullptr;
}
