#include "map/transfer/zrmaptransferdevice.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "common/bytes.h"
#include "device/discovery/devicemanager.h"
#include "device/drivers/do5.h"

namespace {

constexpr std::size_t kLayoutOffset = 4;             // in the System block
constexpr std::size_t kMapTypeOffset = 20;           // in the model record
constexpr std::size_t kDescriptorAddressOffset = 4;  // in the boot block
constexpr std::size_t kDescriptorSize = 8;
constexpr std::size_t kHeaderSize = TZRHeader::RecordSize;
constexpr std::uint32_t kAddressMask = 0x7FFFFFFF;
constexpr int kLastTunerNotesPosition = 10;

bool InHeaderArea(std::uint32_t address) {
  return address >= TZRMapTransferDevice::HeaderAreaStart && address <= TZRMapTransferDevice::HeaderAreaEnd;
}

bool IsDo5Module(std::uint8_t moduleId) {
  return moduleId == ZRModulePrimary || moduleId == ZRModuleSecondary || moduleId == ZRModuleIgnition;
}

// Where the module keeps the notes of a position, and how long the field
// is; size 0 when the module keeps none for it.
struct NotesSlot {
  std::uint32_t address = 0;
  int size = 0;
};

NotesSlot NotesSlotOf(std::uint8_t moduleId, std::int32_t position) {
  if (IsDo5Module(moduleId) && (position == 1 || position == 2)) {
    return {TZRMapTransferDevice::NotesBaseDo5 +
                TZRMapTransferDevice::NotesSizeDo5 * static_cast<std::uint32_t>(position),
            TZRMapTransferDevice::NotesSizeDo5};
  }
  if (moduleId == ZRModuleTuner && position >= 0 && position <= kLastTunerNotesPosition) {
    const std::int32_t slot = position == 0 ? kLastTunerNotesPosition : position;
    return {TZRMapTransferDevice::NotesBaseTuner +
                TZRMapTransferDevice::NotesSizeTuner * static_cast<std::uint32_t>(slot),
            TZRMapTransferDevice::NotesSizeTuner};
  }
  return {};
}

// Positions whose notes the module keeps, in the order they are written.
std::vector<std::int32_t> NotesPositions(std::uint8_t moduleId) {
  if (IsDo5Module(moduleId)) return {1, 2};
  if (moduleId == ZRModuleTuner) {
    std::vector<std::int32_t> positions;
    for (std::int32_t p = 0; p <= kLastTunerNotesPosition; ++p) positions.push_back(p);
    return positions;
  }
  return {};
}

std::int32_t FlaggedAddress(std::uint32_t address) {
  return static_cast<std::int32_t>(address | TZRMapTransferDevice::AddressFlag);
}

std::uint32_t ModuleAddress(const TZRMapObj* object) {
  return static_cast<std::uint32_t>(object->Address) & kAddressMask;
}

// Puts the bytes of a later write at `laterAddress` over the part of
// `bytes` (written at `address`) that it overlaps.
void LayOver(std::uint32_t address, std::vector<std::uint8_t>& bytes, std::uint32_t laterAddress,
             const std::vector<std::uint8_t>& later) {
  const std::uint64_t begin = std::max<std::uint64_t>(address, laterAddress);
  const std::uint64_t end = std::min<std::uint64_t>(address + bytes.size(), laterAddress + later.size());
  for (std::uint64_t a = begin; a < end; ++a) bytes[a - address] = later[a - laterAddress];
}

std::uint32_t FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const auto [left, right] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return static_cast<std::uint32_t>(left - a.begin());
}

std::string HexAddress(std::uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", address);
  return text;
}

// The module has no address for "none": a header without an axis or a table,
// or one linking an object that the send does not place, would name address
// 0 or a stale one, and the module would use another table's bytes there.
bool HeadersLinkOwnObjects(const TZRDeviceMap& deviceMap) {
  for (int i = 0; i < deviceMap.Headers.Count(); ++i) {
    const TZRHeader& header = *deviceMap.Headers.Items(i);
    if (header.ColumnAxis == nullptr || deviceMap.Axes.IndexOf(header.ColumnAxis) < 0) return false;
    if (header.RowAxis == nullptr || deviceMap.Axes.IndexOf(header.RowAxis) < 0) return false;
    if (header.Table == nullptr || header.Table->Size() == 0) return false;
    const TZRPosition* position = deviceMap.Positions.Find(header.Table->Position);
    if (position == nullptr || position->Tables.IndexOf(header.Table) < 0) return false;
  }
  return true;
}

// An axis whose breakpoint count exceeds its image has no bytes for the
// breakpoints beyond it; the packed header block would leave them stale.
bool AxesFitTheirImages(const TZRDeviceMap& deviceMap) {
  for (int i = 0; i < deviceMap.Axes.Count(); ++i) {
    const TZRAxis& axis = *deviceMap.Axes.Items(i);
    if (TZRAxis::ValuesOffset + static_cast<std::size_t>(axis.DataBytes()) > TZRAxis::ImageSize) return false;
  }
  return true;
}

}  // namespace

TZRMapTransferDevice::TZRMapTransferDevice(TZRMap& map) : TZRMapTransfer(map) {}

int TZRMapTransferDevice::ReadImage(std::uint32_t address, std::span<std::uint8_t> buffer) {
  if (Driver == nullptr) return MapTransferFailed;
  const int status =
      Driver->ReadMemory(address & kAddressMask, buffer.data(), static_cast<int>(buffer.size()));
  // No reply means the module is gone or silent; a refusal or a bad reply
  // concerns this one read.
  if (status == DriverNoReply && lostStatus_ == 0) lostStatus_ = status;
  return status;
}

int TZRMapTransferDevice::WriteImage(std::uint32_t address, std::span<const std::uint8_t> buffer) {
  if (Driver == nullptr) return MapTransferFailed;
  return Driver->WriteMemory(address & kAddressMask, buffer.data(), static_cast<int>(buffer.size()));
}

int TZRMapTransferDevice::Receive(TDevManager& devices, const TDeviceID& device) {
  ModuleIndex = 0;
  ModuleCount = 1;
  lostStatus_ = 0;
  TZRMapLock lock(Map);
  Map.Clear();
  Map.Source = ZRSourceDevice;
  const int status = Attach(devices, device) ? ReadModule() : MapTransferFailed;
  Driver = nullptr;
  return status;
}

bool TZRMapTransferDevice::Attach(TDevManager& devices, const TDeviceID& device) {
  Driver = dynamic_cast<TZR5*>(devices.DriverOf(device));
  DeviceMap = Map.GetDeviceMap(device.Kind);
  return Driver != nullptr && DeviceMap != nullptr;
}

int TZRMapTransferDevice::Send(TDevManager& devices, const TDeviceID& device) {
  ModuleIndex = 0;
  ModuleCount = 1;
  TZRMapLock lock(Map);
  const int status =
      Attach(devices, device) && FitsModule(*DeviceMap) ? WriteModule() : MapTransferFailed;
  Driver = nullptr;
  return status;
}

int TZRMapTransferDevice::Verify(TDevManager& devices, const TDeviceID& device) {
  ModuleIndex = 0;
  ModuleCount = 1;
  Difference.clear();
  TZRMapLock lock(Map);
  const int status =
      Attach(devices, device) && FitsModule(*DeviceMap) ? CompareModule() : MapTransferFailed;
  Driver = nullptr;
  return status;
}

std::int64_t TZRMapTransferDevice::TableAreaUse(const TZRDeviceMap& deviceMap) {
  return deviceMap.TableBytes();
}

std::int64_t TZRMapTransferDevice::HeaderAreaUse(const TZRDeviceMap& deviceMap) {
  if (deviceMap.Axes.Count() == 0) return 0;  // no header block is written
  std::int64_t use = static_cast<std::int64_t>(kDescriptorSize) +
                     static_cast<std::int64_t>(kHeaderSize) * deviceMap.Headers.Count();
  for (int i = 0; i < deviceMap.Axes.Count(); ++i) {
    use += static_cast<std::int64_t>(TZRAxis::ValuesOffset) + deviceMap.Axes.Items(i)->DataBytes();
  }
  return use;
}

bool TZRMapTransferDevice::FitsModule(const TZRDeviceMap& deviceMap) {
  return HeadersLinkOwnObjects(deviceMap) && AxesFitTheirImages(deviceMap) &&
         TableAreaUse(deviceMap) <= TableAreaEnd - TableAreaStart + 1 &&
         HeaderAreaUse(deviceMap) <= HeaderAreaEnd - HeaderAreaStart + 1 &&
         deviceMap.Headers.Count() <= MaxHeaders;
}

// ---- Receiving ----------------------------------------------------------

int TZRMapTransferDevice::ReadModule() {
  if (const int status = ReadIdentity(); status != 0) return status;
  int status = ReadHeaderBlock();
  if (status == 0) status = ReadNotes();
  // The mask is read whatever the header block gave, unless the module is gone.
  if (DeviceMap->ModuleId == ZRModulePrimary && lostStatus_ == 0) ReadSfmMask();
  return status;
}

int TZRMapTransferDevice::ReadIdentity() {
  DeviceMap->MapVersion = -1;
  DeviceMap->Layout = {};
  DeviceMap->Wideband = {};
  std::array<std::uint8_t, TZR5::ModelInfoSize> model{};
  if (const int status = Driver->ReadModelInfo(model.data()); status != 0) return status;
  std::uint16_t mapVersion = 0;
  (void)bytes::Get(std::span<const std::uint8_t>(model), kMapTypeOffset, mapVersion);
  DeviceMap->MapVersion = mapVersion;
  std::array<std::uint8_t, TZR5::SystemSize> system{};
  if (const int status = Driver->ReadSystem(system.data()); status != 0) return status;
  std::copy_n(system.begin() + kLayoutOffset, TZRLayout::RecordSize, DeviceMap->Layout.Bytes.begin());
  std::array<std::uint8_t, TZR5::WidebandSize> wideband{};
  if (Driver->ReadWideband(wideband.data()) == 0) DeviceMap->Wideband.Bytes = wideband;
  return 0;
}

int TZRMapTransferDevice::ReadHeaderBlock() {
  std::array<std::uint8_t, TZR5::BootBlockSize> boot{};
  if (const int status = Driver->ReadBootBlock(boot.data()); status != 0) return status;
  const std::uint32_t descriptorAddress = WordAt(boot, kDescriptorAddressOffset) & kAddressMask;
  if (!InHeaderArea(descriptorAddress)) return MapTransferFailed;
  std::array<std::uint8_t, kDescriptorSize> descriptor{};
  if (const int status = ReadImage(descriptorAddress, descriptor); status != 0) return status;
  const std::uint32_t count = WordAt(descriptor, 0);
  const std::uint32_t array = WordAt(descriptor, 4) & kAddressMask;
  if (count < 1 || count > MaxHeaders || !InHeaderArea(array)) return MapTransferFailed;

  const int n = static_cast<int>(count);
  std::vector<std::uint8_t> records(kHeaderSize * count);
  if (const int status = ReadImage(array, records); status != 0) return status;
  for (int i = 0; i < n; ++i) {
    HeaderProgress(n, i);
    const auto record = std::span<const std::uint8_t>(records).subspan(kHeaderSize * i).first<kHeaderSize>();
    if (const int status = ReadHeader(array + static_cast<std::uint32_t>(kHeaderSize * i), record);
        status != 0) {
      return status;
    }
    if (lostStatus_ != 0) return lostStatus_;
    HeaderProgress(n, i + 1);
  }
  return 0;
}

int TZRMapTransferDevice::ReadNotes() {
  for (std::int32_t number : NotesPositions(DeviceMap->ModuleId)) {
    TZRPosition* position = DeviceMap->Positions.Find(number);
    if (position == nullptr) continue;
    const NotesSlot slot = NotesSlotOf(DeviceMap->ModuleId, number);
    std::vector<std::uint8_t> field(static_cast<std::size_t>(slot.size));
    if (const int status = ReadImage(slot.address, field); status != 0) return status;
    field.back() = 0;
    position->Notes.assign(reinterpret_cast<const char*>(field.data()));
  }
  return 0;
}

void TZRMapTransferDevice::ReadSfmMask() {
  std::array<std::uint8_t, TZR5::NetworkSize> network{};
  if (Driver->ReadNetwork(network.data()) != 0) return;
  const TZRPositionMask mask = {WordAt(network, 4), WordAt(network, 8)};
  for (int i = 0; i < DeviceMap->Positions.Count(); ++i) {
    TZRPosition& position = *DeviceMap->Positions.Items(i);
    position.SfmMode = MaskBit(mask, position.Number);
  }
}

// ---- Sending ------------------------------------------------------------

int TZRMapTransferDevice::PlanWrites(std::vector<ModuleWrite>& writes) {
  writes.clear();
  if (const int status = PlanTables(writes); status != 0) return status;
  if (const int status = PlanHeaderBlock(writes); status != 0) return status;
  PlanNotes(writes);
  return 0;
}

int TZRMapTransferDevice::PlanTables(std::vector<ModuleWrite>& writes) {
  std::uint32_t next = TableAreaStart;
  for (int p = 0; p < DeviceMap->Positions.Count(); ++p) {
    const TZRPosition& position = *DeviceMap->Positions.Items(p);
    for (int t = 0; t < position.Tables.Count(); ++t) {
      TZRTableData& table = *position.Tables.Items(t);
      if (table.Size() == 0) continue;
      table.Address = static_cast<std::int32_t>(next);
      if (next + static_cast<std::uint32_t>(table.Size()) - 1 > TableAreaEnd) return MapTransferFailed;
      const std::span<const std::uint8_t> data = table.Data();
      writes.push_back({next, {data.begin(), data.end()}, true,
                        "table " + std::to_string(t + 1) + " of position " + std::to_string(position.Number)});
      next += static_cast<std::uint32_t>(table.Size());
    }
  }
  return 0;
}

int TZRMapTransferDevice::PlanHeaderBlock(std::vector<ModuleWrite>& writes) {
  if (DeviceMap->Axes.Count() == 0) return 0;
  const int n = DeviceMap->Headers.Count();
  std::uint32_t next =
      HeaderArrayStart + static_cast<std::uint32_t>(kHeaderSize) * static_cast<std::uint32_t>(n);
  const std::uint32_t axesStart = next;
  bytes::Writer axes;
  for (int i = 0; i < DeviceMap->Axes.Count(); ++i) {
    TZRAxis& axis = *DeviceMap->Axes.Items(i);
    const std::size_t length = TZRAxis::ValuesOffset + static_cast<std::size_t>(axis.DataBytes());
    axis.Address = FlaggedAddress(next);
    axes.WriteBytes(std::span<const std::uint8_t>(axis.Image).first(length));
    next += static_cast<std::uint32_t>(length);
  }
  bytes::Writer records;
  for (int i = 0; i < n; ++i) {
    TZRHeader& header = *DeviceMap->Headers.Items(i);
    header.SetPositionBits(static_cast<std::uint8_t>(header.Position));
    header.SetRecordAddresses(ModuleAddress(header.ColumnAxis), ModuleAddress(header.RowAxis),
                              ModuleAddress(header.Table));
    records.WriteBytes(header.Record);
  }
  if (next - 1 > HeaderAreaEnd) return MapTransferFailed;

  bytes::Writer descriptor;
  descriptor.Write(static_cast<std::uint32_t>(n));
  descriptor.Write(HeaderArrayStart | AddressFlag);
  writes.push_back({HeaderAreaStart, descriptor.Take(), false, "the header block's descriptor"});
  writes.push_back({HeaderArrayStart, records.Take(), false, "the header records"});
  writes.push_back({axesStart, axes.Take(), false, "the axes"});
  return 0;
}

void TZRMapTransferDevice::PlanNotes(std::vector<ModuleWrite>& writes) {
  for (std::int32_t number : NotesPositions(DeviceMap->ModuleId)) {
    const TZRPosition* position = DeviceMap->Positions.Find(number);
    if (position == nullptr) continue;
    const NotesSlot slot = NotesSlotOf(DeviceMap->ModuleId, number);
    const std::string text = position->Notes.substr(0, static_cast<std::size_t>(slot.size - 1));
    std::vector<std::uint8_t> field(text.begin(), text.end());
    field.push_back(0);
    writes.push_back({slot.address, std::move(field), false, "the notes of position " + std::to_string(number)});
  }
}

int TZRMapTransferDevice::WriteModule() {
  std::vector<ModuleWrite> writes;
  int status = Driver->BeginMapWrite();
  if (status == 0) status = PlanWrites(writes);
  const int total = DeviceMap->TableCount();
  int done = 0;
  for (const ModuleWrite& write : writes) {
    if (status != 0) break;
    if (write.IsTable) TableProgress(total, done);
    status = WriteImage(write.Address, write.Bytes);
    if (status == 0 && write.IsTable) TableProgress(total, ++done);
  }
  Driver->EndMapWrite();
  return status;
}

// Later writes win where two overlap (positions 0 and 10 share a notes
// slot), so each piece is compared with what the module holds at the end.
int TZRMapTransferDevice::CompareModule() {
  std::vector<ModuleWrite> writes;
  if (const int status = PlanWrites(writes); status != 0) return status;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    for (std::size_t later = i + 1; later < writes.size(); ++later)
      LayOver(writes[i].Address, writes[i].Bytes, writes[later].Address, writes[later].Bytes);
  }
  const int total = static_cast<int>(writes.size());
  for (int i = 0; i < total; ++i) {
    TableProgress(total, i);
    const ModuleWrite& write = writes[static_cast<std::size_t>(i)];
    std::vector<std::uint8_t> held(write.Bytes.size());
    if (const int status = ReadImage(write.Address, held); status != 0) return status;
    if (held != write.Bytes) {
      Difference = write.What + " at " + HexAddress(write.Address + FirstDifference(held, write.Bytes));
      return MapTransferMismatch;
    }
  }
  TableProgress(total, total);
  return 0;
}

std::string MapDeviceStatusText(int status) {
  switch (status) {
    case MapTransferFailed:
      return "the module did not answer in time, or the map's header block does not fit the module's map memory";
    case MapTransferMismatch:
      return "the module's memory does not hold what was sent";
    default:
      return DriverStatusText(status);
  }
}

void TZRMapTransferDevice::TableProgress(int total, int done) {
  if (OnTableProgress) OnTableProgress(ModuleIndex, ModuleCount, total, done);
}

void TZRMapTransferDevice::HeaderProgress(int total, int done) {
  if (OnHeaderProgress) OnHeaderProgress(ModuleIndex, ModuleCount, total, done);
}
