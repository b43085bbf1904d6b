// The driver interface of the DO5 family of modules: one virtual operation
// per thing the application can ask of a module. Every operation returns 0 on
// success or a negative status (device/drivers/driverstatus.h):
//   -1   DriverUnsupported by this driver, DriverOutOfWindow (a directory
//        address outside its window), DriverBadRequest, or DriverNoReply (no
//        listener, a failed send, no reply in time)
//   -2   DriverRefused (a non-zero status byte, a reply without
//        acknowledge), DriverBadReply (a reply of the wrong length, missing
//        replies), or the CAN link's LinkNotConnected
//   -3   DriverBadFrame: a CAN reply with the wrong length code or echoed
//        address
//   -4   LinkBadLength: a CAN frame with a length code above 8
//   -254 DriverNotAllReplied: not every reply of a multi-command CAN exchange
//        arrived
//
// The operations stand in a fixed order (their slot numbers in the comments)
// that other code relies on; never reorder them, only append in subclasses.
// Buffers belong to the caller and must hold the size given here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "device/blocks/memoryblocks.h"
#include "device/drivers/basedriver.h"

class TZR5 : public TBaseDriver {
 public:
  // Sizes of the identification records; those of the boot block, the
  // directories and the configuration blocks come from the memory-block
  // table.
  static constexpr int FirmwareInfoSize = 8;
  static constexpr int HardwareInfoSize = 32;
  static constexpr int BootBlockSize = blocks::SizeOf(blocks::BlockId::BootBlock);
  static constexpr int ROTableSize = blocks::SizeOf(blocks::BlockId::ROTable);
  static constexpr int RWTableSize = blocks::SizeOf(blocks::BlockId::RWTable);
  static constexpr int FramTableSize = blocks::SizeOf(blocks::BlockId::FramTable);
  static constexpr int SystemSize = blocks::SizeOf(blocks::BlockId::System);
  static constexpr int ADCSize = blocks::SizeOf(blocks::BlockId::ADC);
  static constexpr int DACSize = blocks::SizeOf(blocks::BlockId::DAC);
  static constexpr int ROEntry4Size = blocks::SizeOf(blocks::BlockId::ROEntry4);
  static constexpr int DeviceSize = blocks::SizeOf(blocks::BlockId::Device);
  static constexpr int VRSize = blocks::SizeOf(blocks::BlockId::VR);
  static constexpr int ChannelSize = blocks::SizeOf(blocks::BlockId::Channel);
  static constexpr int RWEntry4Size = blocks::SizeOf(blocks::BlockId::RWEntry4);
  static constexpr int TPSSize = blocks::SizeOf(blocks::BlockId::TPS);
  static constexpr int SpeedGearSize = blocks::SizeOf(blocks::BlockId::SpeedGear);
  static constexpr int EngineTempSize = blocks::SizeOf(blocks::BlockId::EngineTemp);
  static constexpr int PressureSize = blocks::SizeOf(blocks::BlockId::Pressure);
  static constexpr int SystemVoltageSize = blocks::SizeOf(blocks::BlockId::SystemVoltage);
  static constexpr int J1850Size = blocks::SizeOf(blocks::BlockId::J1850);
  static constexpr int WidebandSize = blocks::SizeOf(blocks::BlockId::Wideband);
  static constexpr int O2Size = blocks::SizeOf(blocks::BlockId::O2);
  static constexpr int GlobalTrimSize = blocks::SizeOf(blocks::BlockId::GlobalTrim);
  static constexpr int TrimPotSize = blocks::SizeOf(blocks::BlockId::TrimPot);
  static constexpr int MultiMapSwitchSize = blocks::SizeOf(blocks::BlockId::MultiMapSwitch);
  static constexpr int PulseWidthTuningSize = blocks::SizeOf(blocks::BlockId::PulseWidthTuning);
  static constexpr int FeatureSize = blocks::SizeOf(blocks::BlockId::Feature);
  static constexpr int MapSwitchSize = blocks::SizeOf(blocks::BlockId::MapSwitch);
  static constexpr int QuickShiftSize = blocks::SizeOf(blocks::BlockId::QuickShift);
  static constexpr int AccelPumpSize = blocks::SizeOf(blocks::BlockId::AccelPump);
  static constexpr int StartFuelSize = blocks::SizeOf(blocks::BlockId::StartFuel);
  static constexpr int RevOverrunSize = blocks::SizeOf(blocks::BlockId::RevOverrun);
  static constexpr int RevLimitSize = blocks::SizeOf(blocks::BlockId::RevLimit);
  static constexpr int AutoTuneSize = blocks::SizeOf(blocks::BlockId::AutoTune);
  static constexpr int NetworkSize = blocks::SizeOf(blocks::BlockId::Network);
  static constexpr int CanRxSize = blocks::SizeOf(blocks::BlockId::CanRx);
  static constexpr int CanTxSize = blocks::SizeOf(blocks::BlockId::CanTx);
  static constexpr int FeatureExt1Size = blocks::SizeOf(blocks::BlockId::FeatureExt1);
  static constexpr int FeatureExt2Size = blocks::SizeOf(blocks::BlockId::FeatureExt2);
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

  // Transport commands (slots 2-16).
  virtual int PrepareReload();                                  // 2
  virtual int ReloadConfig();                                   // 3: PrepareReload, then reload
  // Live values of `count` channels, concatenated in request order into
  // `reply`, which holds `replyLength` bytes.
  virtual int ReadChannels(int count, const std::uint8_t* ids, int replyLength, std::uint8_t* reply);  // 4
  virtual int ReadFirmwareInfo(std::uint8_t* buffer);           // 5: 8 bytes
  virtual int ReadHardwareInfo(std::uint8_t* buffer);           // 6: 32 bytes
  virtual int BeginMapWrite();                                  // 7
  virtual int EndMapWrite();                                    // 8: also after a failed map write
  virtual int EnterBootloader();                                // 9
  virtual int ExitBootloader();                                 // 10
  virtual int ReadMemory(std::uint32_t address, std::uint8_t* buffer, int length);         // 11
  virtual int WriteMemory(std::uint32_t address, const std::uint8_t* buffer, int length);  // 12
  virtual int ReadFlash(std::uint32_t address, std::uint8_t* buffer, int length);          // 13
  // Programs flash in pages of 4,096 bytes; `bootloader` selects the boot
  // application's command.
  virtual int WriteFlash(std::uint32_t address, const std::uint8_t* buffer, bool bootloader, int length);  // 14
  virtual int EraseFlashSector(int sector);                     // 15: low byte sent
  virtual int BeginProgramming(int value);                      // 16: low byte sent

  // Identification records and directories (slots 17-20).
  virtual int ReadBootBlock(std::uint8_t* buffer);              // 17
  virtual int ReadROTable(std::uint8_t* buffer);                // 18
  virtual int ReadRWTable(std::uint8_t* buffer);                // 19
  virtual int ReadFramTable(std::uint8_t* buffer);              // 20

  // Flash configuration blocks, read only (slots 21-28).
  virtual int ReadSystem(std::uint8_t* buffer);                 // 21
  virtual int ReadADC(std::uint8_t* buffer);                    // 22
  virtual int ReadDAC(std::uint8_t* buffer);                    // 23
  virtual int ReadROEntry4(std::uint8_t* buffer);               // 24
  virtual int ReadDevice(std::uint8_t* buffer);                 // 25
  virtual int ReadVR(std::uint8_t* buffer);                     // 26
  virtual int ReadChannel(std::uint8_t* buffer);                // 27
  virtual int ReadRWEntry4(std::uint8_t* buffer);               // 28

  // FRAM configuration blocks (slots 29-78). A successful write makes the
  // module reload its configuration.
  virtual int ReadTPS(std::uint8_t* buffer);                    // 29
  virtual int WriteTPS(const std::uint8_t* buffer);             // 30
  virtual int ReadSpeedGear(std::uint8_t* buffer);              // 31
  virtual int WriteSpeedGear(const std::uint8_t* buffer);       // 32
  virtual int ReadEngineTemp(std::uint8_t* buffer);             // 33
  virtual int WriteEngineTemp(const std::uint8_t* buffer);      // 34
  virtual int ReadPressure(std::uint8_t* buffer);               // 35
  virtual int WritePressure(const std::uint8_t* buffer);        // 36
  virtual int ReadSystemVoltage(std::uint8_t* buffer);          // 37
  virtual int WriteSystemVoltage(const std::uint8_t* buffer);   // 38
  virtual int ReadJ1850(std::uint8_t* buffer);                  // 39
  virtual int WriteJ1850(const std::uint8_t* buffer);           // 40
  virtual int ReadWideband(std::uint8_t* buffer);               // 41
  virtual int WriteWideband(const std::uint8_t* buffer);        // 42
  virtual int ReadO2(std::uint8_t* buffer);                     // 43
  virtual int WriteO2(const std::uint8_t* buffer);              // 44
  virtual int ReadGlobalTrim(std::uint8_t* buffer);             // 45
  virtual int WriteGlobalTrim(const std::uint8_t* buffer);      // 46
  virtual int ReadTrimPot(std::uint8_t* buffer);                // 47
  virtual int WriteTrimPot(const std::uint8_t* buffer);         // 48
  virtual int ReadMultiMapSwitch(std::uint8_t* buffer);         // 49
  virtual int WriteMultiMapSwitch(const std::uint8_t* buffer);  // 50
  virtual int ReadPulseWidthTuning(std::uint8_t* buffer);       // 51
  virtual int WritePulseWidthTuning(const std::uint8_t* buffer);  // 52
  virtual int ReadFeature(std::uint8_t* buffer);                // 53
  // Writes as many bytes as the module's own Feature block holds (at most
  // 44) and puts that size into the first u32 of `buffer`.
  virtual int WriteFeature(std::uint8_t* buffer);               // 54
  virtual int ReadMapSwitch(std::uint8_t* buffer);              // 55
  virtual int WriteMapSwitch(const std::uint8_t* buffer);       // 56
  virtual int ReadQuickShift(std::uint8_t* buffer);             // 57
  virtual int WriteQuickShift(const std::uint8_t* buffer);      // 58
  virtual int ReadAccelPump(std::uint8_t* buffer);              // 59
  virtual int WriteAccelPump(const std::uint8_t* buffer);       // 60
  virtual int ReadStartFuel(std::uint8_t* buffer);              // 61
  virtual int WriteStartFuel(const std::uint8_t* buffer);       // 62
  virtual int ReadRevOverrun(std::uint8_t* buffer);             // 63
  virtual int WriteRevOverrun(const std::uint8_t* buffer);      // 64
  virtual int ReadRevLimit(std::uint8_t* buffer);               // 65
  virtual int WriteRevLimit(const std::uint8_t* buffer);        // 66
  virtual int ReadAutoTune(std::uint8_t* buffer);               // 67
  virtual int WriteAutoTune(const std::uint8_t* buffer);        // 68
  virtual int ReadNetwork(std::uint8_t* buffer);                // 69
  virtual int WriteNetwork(const std::uint8_t* buffer);         // 70
  virtual int ReadCanRx(std::uint8_t* buffer);                  // 71
  virtual int WriteCanRx(const std::uint8_t* buffer);           // 72
  virtual int ReadCanTx(std::uint8_t* buffer);                  // 73
  virtual int WriteCanTx(const std::uint8_t* buffer);           // 74
  virtual int ReadFeatureExt1(std::uint8_t* buffer);            // 75
  virtual int WriteFeatureExt1(const std::uint8_t* buffer);     // 76
  virtual int ReadFeatureExt2(std::uint8_t* buffer);            // 77
  virtual int WriteFeatureExt2(const std::uint8_t* buffer);     // 78

  virtual int ReadErrorCodes(std::uint8_t* buffer);             // 79: 44 bytes
  virtual int ReadSerialNumber(std::uint8_t* buffer);           // 80: 16 bytes of text
  virtual int ReadGuid(std::uint8_t* buffer);                   // 81: four u32
  virtual int ReadModelInfo(std::uint8_t* buffer);              // 82: 22 bytes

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
