/*
 * Loads a map file, takes the device map for the given module kind and turns it into a list of
 * memory writes: table data packed from address 0, a descriptor and 16-byte header records, the
 * axis images behind them, and a zeroed notes area refilled with each position's notes. Every
 * check returns its reason before anything is written, because the collected writes are applied
 * only at the end.
 */
#include "mapinstall.h"

#include <map>
#include <vector>

#include "common/bytes.h"
#include "map/model/zrmap.h"
#include "map/model/zrmaptransferfile.h"
#include "moduleimage.h"

namespace vsim {

namespace {

constexpr std::uint32_t kTableAreaEnd = 0x6000;
constexpr std::uint32_t kHeaderAreaEnd = 0x6800;
constexpr std::uint32_t kNotesBegin = 0x7700;
constexpr std::uint32_t kNotesEnd = 0x7D00;

struct Write {
  std::uint32_t address;
  std::vector<std::uint8_t> bytes;
};

}  // namespace

std::string InstallMapFile(ModuleMemory& memory, std::uint8_t kind, const std::string& path) {
  TZRMap map;
  TZRMapTransferFile file(map);
  const int status = file.LoadFromFile(path);
  if (status != 0) return path + ": not a readable map file (status " + std::to_string(status) + ")";
  TZRDeviceMap* deviceMap = map.GetDeviceMap(kind);
  const int headerCount = deviceMap != nullptr ? deviceMap->Headers.Count() : 0;
  // A missing device map counts as zero headers, so it is refused here along with counts above
  // 100.
  if (headerCount < 1 || headerCount > 100) return path + ": holds no map for this module kind";

  std::vector<Write> writes;
  std::map<const TZRTableData*, std::uint32_t> tableAddress;
  std::uint32_t next = 0;
  for (int p = 0; p < deviceMap->Positions.Count(); ++p) {
    const TZRPosition* position = deviceMap->Positions.Items(p);
    for (int t = 0; t < position->Tables.Count(); ++t) {
      const TZRTableData* table = position->Tables.Items(t);
      const auto size = static_cast<std::uint32_t>(table->Size());
      // Empty tables get no address, so a header pointing at one gets 0 in its table field.
      if (size == 0) continue;
      // Tables are laid back to back; e.g. two 160-byte tables take 0 to 159 and 160 to 319, and
      // all must end by 0x6000.
      if (next + size > kTableAreaEnd) return path + ": the tables do not fit the module's table area";
      tableAddress[table] = next;
      writes.push_back({next, {table->Data().begin(), table->Data().end()}});
      next += size;
    }
  }

  const std::uint32_t records = layout::kMapDescriptor + 8;
  std::map<const TZRAxis*, std::uint32_t> axisAddress;
  bytes::Writer axes;
  // With 4 headers the axes begin 64 bytes after the record start.
  const std::uint32_t axesBegin = records + 16u * static_cast<std::uint32_t>(headerCount);
  for (int a = 0; a < deviceMap->Axes.Count(); ++a) {
    const TZRAxis* axis = deviceMap->Axes.Items(a);
    axisAddress[axis] = axesBegin + static_cast<std::uint32_t>(axes.Size());
    axes.WriteBytes(std::span<const std::uint8_t>(axis->Image).first(4 + static_cast<std::size_t>(axis->DataBytes())));
  }
  if (axesBegin + axes.Size() > kHeaderAreaEnd) return path + ": the headers and axes do not fit the module's header area";

  auto flagged = [](const auto& addresses, const auto* object) {
    const auto found = addresses.find(object);
    // An object never placed (null, or an empty table) gives 0; a placed one gives its address
    // with the address flag set.
    return found == addresses.end() ? 0u : found->second | layout::kAddressFlag;
  };
  bytes::Writer headerBytes;
  for (int h = 0; h < headerCount; ++h) {
    const TZRHeader* header = deviceMap->Headers.Items(h);
    std::array<std::uint8_t, 16> record = header->Record;
    // Byte 0 keeps its top two bits and takes the position number in the low six.
    record[0] = static_cast<std::uint8_t>((record[0] & 0xC0) | (header->Position & 0x3F));
    std::span<std::uint8_t> r(record);
    (void)bytes::Put(r, 4, flagged(axisAddress, header->ColumnAxis));
    (void)bytes::Put(r, 8, flagged(axisAddress, header->RowAxis));
    (void)bytes::Put(r, 12, flagged(tableAddress, header->Table));
    headerBytes.WriteBytes(record);
  }
  bytes::Writer descriptor;
  descriptor.Write(static_cast<std::uint32_t>(headerCount));
  descriptor.Write(records | layout::kAddressFlag);
  writes.push_back({layout::kMapDescriptor, descriptor.Take()});
  writes.push_back({records, headerBytes.Take()});
  writes.push_back({axesBegin, axes.Take()});

  // Zeroing the whole notes area first clears notes of positions this map lacks; the per-position
  // writes come later in the list and overwrite it.
  writes.push_back({kNotesBegin, std::vector<std::uint8_t>(kNotesEnd - kNotesBegin, 0)});
  // The cut text plus its zero fills one notes slot: 128 bytes on an LFC, 256 on a DO5.
  const std::size_t noteLimit = kind == kKindLfc ? 127 : 255;
  for (int p = 0; p < deviceMap->Positions.Count(); ++p) {
    const TZRPosition* position = deviceMap->Positions.Items(p);
    const std::uint32_t address = NotesAddress(kind, position->Number);
    if (address == 0) continue;
    const std::string text = position->Notes.substr(0, noteLimit);
    std::vector<std::uint8_t> field(text.begin(), text.end());
    field.push_back(0);
    writes.push_back({address, std::move(field)});
  }
  for (const Write& w : writes) (void)memory.WriteData(w.address, w.bytes);
  return {};
}

}  // namespace vsim
