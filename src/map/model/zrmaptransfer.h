// The common base of the transfers between a map and a byte store (a map
// file or a module's memory). Both stores hold header records, axis images
// and table values at addresses, the records naming the addresses of their
// axes and tables; the base follows those addresses through ReadImage.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "map/model/maptransferstatus.h"
#include "map/model/zrmap.h"

class TDevManager;
class TDeviceID;
struct TZRTableAreaRequest;
struct TZRNetwork;

// Progress of a transfer: index of the module being transferred (from 0),
// number of modules, total items, items done.
using TZRProgressEvent = std::function<void(int module, int modules, int total, int done)>;

// The primary module's 64-bit SFM position mask as two words: word 0 holds
// positions 0 to 31, word 1 positions 32 to 63.
using TZRPositionMask = std::array<std::uint32_t, 2>;

class TZRMapTransfer {
 public:
  explicit TZRMapTransfer(TZRMap& map);
  virtual ~TZRMapTransfer() = default;
  TZRMapTransfer(const TZRMapTransfer&) = delete;
  TZRMapTransfer& operator=(const TZRMapTransfer&) = delete;

  TZRMap& Map;
  TZRDeviceMap* DeviceMap = nullptr;  // the device map records are read into
  TZRProgressEvent OnTableProgress;   // tables sent to a module
  TZRProgressEvent OnHeaderProgress;  // header records received from a module

  // The transfer's operations, in this slot order; each returns 0 on
  // success and a negative status otherwise (TMapTransferStatus). The base
  // returns MapTransferUnsupported for all.
  virtual int ReadImage(std::uint32_t address, std::span<std::uint8_t> buffer);
  virtual int WriteImage(std::uint32_t address, std::span<const std::uint8_t> buffer);
  virtual int LoadFromFile(const std::string& path);
  virtual int SaveToFile(const std::string& path);
  virtual int ReadTableArea(TDevManager& devices, const TDeviceID& device, TZRTableAreaRequest& request);
  virtual int WriteTableArea(TDevManager& devices, const TDeviceID& device, TZRTableAreaRequest& request);
  virtual int Receive(TDevManager& devices, const TDeviceID& device);
  virtual int Send(TDevManager& devices, const TDeviceID& device);
  virtual int ReceiveNetwork(TZRNetwork& network);
  virtual int SendNetwork(TZRNetwork& network);

  // Reads one 16-byte header record found at `address` into DeviceMap,
  // following its addresses to axes and table; axes and tables already read
  // are shared. An axis or table that cannot be read leaves a null link and
  // does not fail the header. Returns 0, or MapTransferFailed without a
  // device map.
  int ReadHeader(std::uint32_t address, std::span<const std::uint8_t, 16> record);
  // The axis image at `address`, appended to DeviceMap's axes; null when
  // ReadImage fails.
  TZRAxis* ReadAxis(std::uint32_t address, std::int32_t position);
  // The table at `address` with the header's kind and axes, added to its
  // position (created when missing); null when its values cannot be read.
  TZRTableData* ReadTable(std::uint32_t address, std::int32_t position, const TZRHeader& header);

  // 2 when the position's bit is set, 1 when clear, 0 outside 0 to 63.
  static std::uint8_t MaskBit(const TZRPositionMask& mask, std::int32_t position);
  // Sets the bit for mode 2, clears it otherwise; ignores other positions.
  static void SetMaskBit(TZRPositionMask& mask, std::int32_t position, std::uint8_t mode);

 protected:
  // The 32-bit word at `offset` of a buffer the store filled; 0 beyond its end.
  static std::uint32_t WordAt(std::span<const std::uint8_t> buffer, std::size_t offset);
};

// Holds a map's lock for a scope.
class TZRMapLock {
 public:
  explicit TZRMapLock(const TZRMap& map) : map_(map) { map_.Lock(); }
  ~TZRMapLock() { map_.Unlock(); }
  TZRMapLock(const TZRMapLock&) = delete;
  TZRMapLock& operator=(const TZRMapLock&) = delete;

 private:
  const TZRMap& map_;
};
