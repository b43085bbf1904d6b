/*
 * Holds the part of a map transfer that needs no store: the ten store operations are stubs
 * returning MapTransferUnsupported for subclasses to override, and ReadImage is the only one the
 * base itself calls. ReadHeader requires DeviceMap to be set and builds the header, axis and table
 * objects, sharing any axis or table already read at the same address and position. The mask
 * helpers read and write one bit per position of a two-word mask as modes 1 and 2.
 */
#include "map/model/zrmaptransfer.h"

#include "common/bytes.h"

TZRMapTransfer::TZRMapTransfer(TZRMap& map) : Map(map) {}

int TZRMapTransfer::ReadImage(std::uint32_t, std::span<std::uint8_t>) { return MapTransferUnsupported; }
int TZRMapTransfer::WriteImage(std::uint32_t, std::span<const std::uint8_t>) { return MapTransferUnsupported; }
int TZRMapTransfer::LoadFromFile(const std::string&) { return MapTransferUnsupported; }
int TZRMapTransfer::SaveToFile(const std::string&) { return MapTransferUnsupported; }
int TZRMapTransfer::ReadTableArea(TDevManager&, const TDeviceID&, TZRTableAreaRequest&) { return MapTransferUnsupported; }
int TZRMapTransfer::WriteTableArea(TDevManager&, const TDeviceID&, TZRTableAreaRequest&) { return MapTransferUnsupported; }
int TZRMapTransfer::Receive(TDevManager&, const TDeviceID&) { return MapTransferUnsupported; }
int TZRMapTransfer::Send(TDevManager&, const TDeviceID&) { return MapTransferUnsupported; }
int TZRMapTransfer::ReceiveNetwork(TZRNetwork&) { return MapTransferUnsupported; }
int TZRMapTransfer::SendNetwork(TZRNetwork&) { return MapTransferUnsupported; }

int TZRMapTransfer::ReadHeader(std::uint32_t address, std::span<const std::uint8_t, 16> record) {
  if (DeviceMap == nullptr) return MapTransferFailed;
  auto header = std::make_unique<TZRHeader>();
  std::copy(record.begin(), record.end(), header->Record.begin());
  header->Address = static_cast<std::int32_t>(address);
  // Position bits 0 to 63 scope both address lookups, so the same address in two positions yields
  // two objects.
  header->Position = header->PositionBits();
  const std::int32_t position = header->Position;

  const auto axisAt = [&](std::uint32_t axisAddress) {
    TZRAxis* axis = DeviceMap->FindAxisByAddress(static_cast<std::int32_t>(axisAddress), position);
    return axis ? axis : ReadAxis(axisAddress, position);
  };
  header->ColumnAxis = axisAt(header->ColumnAxisAddress());
  // Both axes are linked before the table because ReadTable copies the header's axis links into a
  // new table.
  header->RowAxis = axisAt(header->RowAxisAddress());

  const std::uint32_t tableAddress = header->TableAddress();
  header->Table = DeviceMap->FindTableByAddress(static_cast<std::int32_t>(tableAddress), position);
  if (header->Table == nullptr) header->Table = ReadTable(tableAddress, position, *header);
  // This runs for a found table too, so each header naming a shared table applies its flags to it.
  if (header->Table) DeviceMap->ApplyHeaderFlags(*header->Table, *header);

  DeviceMap->Headers.Add(std::move(header));
  return 0;
}

TZRAxis* TZRMapTransfer::ReadAxis(std::uint32_t address, std::int32_t position) {
  auto axis = std::make_unique<TZRAxis>();
  // On failure the axis is freed and nothing is added.
  if (ReadImage(address, axis->Image) != 0) return nullptr;
  axis->Address = static_cast<std::int32_t>(address);
  axis->Position = position;
  return DeviceMap->Axes.Items(DeviceMap->Axes.Add(std::move(axis)));
}

TZRTableData* TZRMapTransfer::ReadTable(std::uint32_t address, std::int32_t position, const TZRHeader& header) {
  auto table = std::make_unique<TZRTableData>();
  table->ModuleId = DeviceMap->ModuleId;
  table->SetKind(header.Kind());
  table->SetColumnAxis(header.ColumnAxis);
  table->SetRowAxis(header.RowAxis);
  table->Address = static_cast<std::int32_t>(address);
  table->Position = position;
  table->SetLayout(&DeviceMap->Layout);
  // A table of size 0 skips the read and is still added.
  if (table->Size() > 0 && ReadImage(address, table->MutableData()) != 0) return nullptr;
  TZRTableDataList& tables = DeviceMap->Positions.FindOrAdd(position)->Tables;
  return tables.Items(tables.Add(std::move(table)));
}

std::uint8_t TZRMapTransfer::MaskBit(const TZRPositionMask& mask, std::int32_t position) {
  if (position < 0 || position > 63) return 0;
  // Example: position 37 uses word 1 and bit 1u << 5, 0x20.
  const std::uint32_t bit = 1u << (position % 32);
  return (mask[static_cast<std::size_t>(position / 32)] & bit) ? 2 : 1;
}

void TZRMapTransfer::SetMaskBit(TZRPositionMask& mask, std::int32_t position, std::uint8_t mode) {
  if (position < 0 || position > 63) return;
  const std::uint32_t bit = 1u << (position % 32);
  std::uint32_t& word = mask[static_cast<std::size_t>(position / 32)];
  // Every mode other than 2, including 0 and 1, clears the bit.
  word = mode == 2 ? (word | bit) : (word & ~bit);
}

std::uint32_t TZRMapTransfer::WordAt(std::span<const std::uint8_t> buffer, std::size_t offset) {
  std::uint32_t value = 0;
  (void)bytes::Get(buffer, offset, value);
  return value;
}
