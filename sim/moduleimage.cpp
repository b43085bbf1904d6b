/*
 * Builds the factory memory image of a simulated DO5 or LFC and the fixed records it reports about
 * itself. Configuration blocks are assembled with Block, whose first word is the block's own size,
 * and packed back to back behind their directory tables: two flash directories of three blocks
 * each and the FRAM table, whose "Feature" block holds a second level of pointers.
 * BuildFactoryImage writes the boot block, identity data and directories, then the FRAM blocks and
 * last the built-in two-position map and its notes, in the layout InstallMapFile gives a loaded
 * map.
 */
#include "moduleimage.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "common/bytes.h"

namespace vsim {

namespace {

using Bytes = std::vector<std::uint8_t>;

// A configuration block under construction: size word first, then fields
// by offset.
class Block {
 public:
  // The block starts zero-filled with its size word at offset 0, so unset fields read as zero and
  // caller offsets start at 4.
  explicit Block(std::size_t size) : bytes_(size, 0) { Put<std::uint32_t>(0, static_cast<std::uint32_t>(size)); }
  template <bytes::Number T>
  Block& Put(std::size_t offset, T value) {
    (void)bytes::Put(std::span<std::uint8_t>(bytes_), offset, value);
    return *this;
  }
  // Moves the bytes out and leaves the Block empty, so each builder calls it once, last.
  Bytes Take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

// Interface flags: bit 3 narrow-band oxygen sensors present (an LFC);
// bit 12 the throttle read as a sensor voltage, bit 25 as the injector
// pulse width.
std::uint32_t InterfaceFlags(std::uint8_t kind, std::uint8_t throttleMethod) {
  // e.g. an LFC with throttle method 2 gives 0x02000008; method 0 sets no throttle bit.
  std::uint32_t flags = kind == kKindLfc ? 0x08 : 0x00;
  if (throttleMethod == 1) flags |= 0x00001000;
  if (throttleMethod == 2) flags |= 0x02000000;
  return flags;
}

Bytes SystemBlock(std::uint8_t kind, std::uint8_t throttleMethod) {
  Block b(23);
  const bool lfc = kind == kKindLfc;
  // Offset 4 holds 2 on an LFC and 4 on a DO5.
  b.Put<std::uint8_t>(4, lfc ? 2 : 4).Put<std::uint8_t>(5, 2).Put<std::uint8_t>(6, 6);
  // Output channels 0 and 1 fuel cylinders 1 and 2; a DO5 adds two
  // ignition channels for the same cylinders.
  for (std::uint8_t n = 0; n < 4; ++n) b.Put<std::uint8_t>(7 + n, n % 2);
  b.Put<std::uint8_t>(11, 1).Put<std::uint8_t>(12, 1);
  // On an LFC offsets 13 and 14 stay zero.
  if (!lfc) b.Put<std::uint8_t>(13, 2).Put<std::uint8_t>(14, 2);
  b.Put<std::uint32_t>(15, InterfaceFlags(kind, throttleMethod));
  return b.Take();
}

Bytes AdcBlock() {
  Block b(64);
  // Six 10-byte entries from offset 4, each with 1 at +0, its index at +1 and the 16-bit 1023 and
  // 5000 at +4 and +8; the last entry ends at byte 63, the block's end.
  for (std::size_t n = 0; n < 6; ++n) {
    b.Put<std::uint8_t>(4 + 10 * n, 1).Put<std::uint8_t>(5 + 10 * n, static_cast<std::uint8_t>(n));
    b.Put<std::uint16_t>(8 + 10 * n, 1023).Put<std::uint16_t>(12 + 10 * n, 5000);
  }
  return b.Take();
}

Bytes DacBlock() {
  Block b(37);
  b.Put<std::uint32_t>(4, 1000).Put<std::uint8_t>(8, 2);
  // Two 14-byte entries from offset 9, after the shared 1000 and the count 2 at offset 8; entry 1
  // ends at byte 36, the last of the block.
  for (std::size_t n = 0; n < 2; ++n) {
    b.Put<std::uint8_t>(9 + 14 * n, 1).Put<std::uint8_t>(10 + 14 * n, static_cast<std::uint8_t>(n));
    b.Put<std::uint32_t>(15 + 14 * n, 4095).Put<std::uint16_t>(21 + 14 * n, 5000);
  }
  return b.Take();
}

Bytes DeviceBlock() {
  return Block(24).Put<std::uint8_t>(4, 1).Put<std::uint8_t>(5, 1).Put<std::int32_t>(8, 5000).Put<std::int32_t>(12, -5000).Take();
}

Bytes ChannelBlock() {
  Block b(104);
  // Four 25-byte entries from offset 4; the 32-bit value at entry offset 21 fills each entry's
  // last four bytes, so entry 3 ends at byte 103.
  for (std::size_t n = 0; n < 4; ++n) {
    const std::size_t o = 25 * n;
    b.Put<std::uint8_t>(4 + o, 1).Put<std::uint8_t>(11 + o, 2).Put<std::uint8_t>(12 + o, 1);
    b.Put<std::uint16_t>(14 + o, 1000).Put<std::uint32_t>(25 + o, 1);
  }
  return b.Take();
}

Bytes VrBlock() { return Block(93).Put<std::uint8_t>(8, 1).Put<std::uint8_t>(11, 1).Put<std::uint16_t>(12, 1000).Take(); }

Bytes TpsBlock() {
  // Two-point calibration: 0.500 V is closed (0.0 %), 4.500 V wide open (100.0 %).
  return Block(52).Put<std::uint8_t>(4, 1).Put<std::uint16_t>(6, 10).Put<std::uint8_t>(8, 4).Put<std::uint16_t>(9, 50)
      .Put<std::uint8_t>(11, 2).Put<std::uint16_t>(12, 500).Put<std::uint16_t>(14, 4500)
      .Put<std::uint16_t>(32, 0).Put<std::uint16_t>(34, 1000).Take();
}

Bytes WidebandBlock(int modules) {
  Block b(15);
  // The caller's module count is stored in one byte at offset 4.
  b.Put<std::uint8_t>(4, static_cast<std::uint8_t>(modules)).Put<std::uint16_t>(5, 1470);
  // Two 4-byte sensor entries from offset 7: index, the 16-bit 500, and bit 0x01 for sensor 0 or
  // 0x02 for sensor 1.
  for (std::size_t n = 0; n < 2; ++n) {
    b.Put<std::uint8_t>(7 + 4 * n, static_cast<std::uint8_t>(n)).Put<std::uint16_t>(8 + 4 * n, 500);
    b.Put<std::uint8_t>(10 + 4 * n, n == 0 ? 0x01 : 0x02);
  }
  return b.Take();
}

Bytes O2Block() {
  Block b(71);
  b.Put<std::uint8_t>(4, 2).Put<std::uint16_t>(5, 100).Put<std::uint8_t>(7, 4).Put<std::uint16_t>(8, 10).Put<std::uint8_t>(10, 4);
  // Two 26-byte entries from offset 11 with thirteen 16-bit values each; the shared values behind
  // them start at 63.
  for (std::size_t n = 0; n < 2; ++n) {
    const std::size_t o = 26 * n;
    b.Put<std::uint16_t>(11 + o, 200).Put<std::uint16_t>(13 + o, 100).Put<std::uint16_t>(15 + o, 1500);
    b.Put<std::uint16_t>(17 + o, 500).Put<std::uint16_t>(19 + o, 50).Put<std::uint16_t>(21 + o, 10);
    b.Put<std::uint16_t>(23 + o, 10).Put<std::uint16_t>(25 + o, 450).Put<std::uint16_t>(27 + o, 850);
    b.Put<std::uint16_t>(29 + o, 100).Put<std::uint16_t>(31 + o, 900).Put<std::uint16_t>(33 + o, 400);
    b.Put<std::uint16_t>(35 + o, 850);
  }
  return b.Put<std::uint32_t>(63, 10000).Put<std::uint16_t>(67, 740).Put<std::uint16_t>(69, 960).Take();
}

Bytes TrimPotBlock() {
  // Each knob: 0 V gives +10.00 %, 5 V gives -10.00 %.
  Block b(41);
  b.Put<std::uint8_t>(4, 3);
  // Three 12-byte knob entries from offset 5, behind the count 3; each names its input 1, 2 or 3
  // at entry offset 11.
  for (std::size_t n = 0; n < 3; ++n) {
    const std::size_t o = 12 * n;
    b.Put<std::uint16_t>(5 + o, 0).Put<std::uint16_t>(7 + o, 5000).Put<std::int16_t>(9 + o, 1000);
    b.Put<std::int16_t>(11 + o, -1000).Put<std::uint16_t>(13 + o, 50).Put<std::uint8_t>(15 + o, 4);
    b.Put<std::uint8_t>(16 + o, static_cast<std::uint8_t>(1 + n));
  }
  return b.Take();
}

Bytes GlobalTrimBlock() {
  return Block(25).Put<std::uint16_t>(4, 3000).Put<std::uint16_t>(6, 500).Put<std::uint16_t>(8, 6000)
      .Put<std::uint16_t>(18, 0).Put<std::uint8_t>(24, 1).Take();
}

Bytes MultiMapSwitchBlock() {
  Block b(16);
  b.Put<std::uint8_t>(4, 0).Put<std::uint8_t>(5, 1);
  // Offsets 6 to 15 hold 1 to 10 in turn.
  for (std::uint8_t n = 0; n < 10; ++n) b.Put<std::uint8_t>(6 + n, n + 1);
  return b.Take();
}

Bytes PulseWidthTuningBlock() {
  // The throttle from the injector pulse width: 1.5 ms closed, 8.5 ms wide open.
  return Block(70).Put<std::uint32_t>(10, 1500).Put<std::uint32_t>(14, 8500).Take();
}

Bytes AccelPumpBlock() {
  return Block(10).Put<std::uint8_t>(4, 1).Put<std::int16_t>(5, 125).Put<std::uint16_t>(7, 8).Put<std::int8_t>(9, 10).Take();
}

struct FramEntry {
  int directoryOffset;  // in the FRAM table, or in "Feature" for its sub-blocks
  bool inFeature;
  Bytes bytes;
};

// The FRAM blocks in the order the setup loader packs them.
std::vector<FramEntry> FramBlocks(std::uint8_t kind, int widebandModules) {
  // List order is the packing order, not the order of directory offsets: offset 36 follows 56 and
  // the Feature sub-blocks come last. The Feature block's 44 bytes hold the pointer slots up to
  // offset 32 that its sub-blocks are patched into.
  std::vector<FramEntry> blocks = {
      {4, false, Block(44).Put<std::uint32_t>(4, 0x10).Take()},  // "Feature", accel pump on
      {8, false, TpsBlock()},
      {12, false, Block(95).Put<std::uint16_t>(10, 1000).Put<std::uint16_t>(12, 10).Take()},
      {16, false, Block(14).Put<std::uint16_t>(8, 100).Take()},
      {20, false, Block(50).Put<std::uint8_t>(4, 1).Put<std::uint8_t>(5, 4).Put<std::uint16_t>(6, 100).Take()},
      {24, false, Block(100).Take()},
      {28, false, Block(9).Put<std::uint8_t>(4, 1).Put<std::uint8_t>(5, 5).Put<std::uint16_t>(6, 100).Put<std::uint8_t>(8, 4).Take()},
      {32, false, WidebandBlock(widebandModules)},
      {48, false, Block(23).Take()},
      {52, false, Block(745).Take()},
      {56, false, Block(42).Put<std::uint16_t>(8, 100).Take()},
      {36, false, O2Block()},
      {40, false, TrimPotBlock()},
      {44, false, PulseWidthTuningBlock()},
      {64, false, GlobalTrimBlock()},
      {60, false, MultiMapSwitchBlock()},
      {8, true, Block(9).Put<std::uint16_t>(6, 100).Put<std::uint8_t>(8, 2).Take()},
      {12, true, Block(36).Put<std::uint16_t>(7, 3000).Take()},
      {16, true, Block(18).Put<std::uint16_t>(4, kind == kKindLfc ? 7000 : 7500).Take()},
      {20, true, Block(45).Put<std::uint16_t>(8, 200).Take()},
      {24, true, Block(41).Put<std::uint32_t>(5, 3000).Take()},
      {28, true, AccelPumpBlock()},
      {32, true, Block(46).Take()},
  };
  return blocks;
}

void WriteDirectory(ModuleMemory& memory, std::uint32_t directory, const std::vector<Bytes>& blocks) {
  // A 20-byte table: size word and four 32-bit pointer slots at 4, 8, 12 and 16; with the three
  // blocks each caller passes, the slot at 16 stays zero.
  Block table(20);
  // The first block sits right behind the table at directory + 20, each next one behind the
  // previous block's bytes.
  std::uint32_t next = directory + 20;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    table.Put<std::uint32_t>(4 + 4 * i, next);
    (void)memory.WriteFlash(next, blocks[i]);
    next += static_cast<std::uint32_t>(blocks[i].size());
  }
  (void)memory.WriteFlash(directory, table.Take());
}

void WriteFram(ModuleMemory& memory, std::uint8_t kind, int widebandModules) {
  std::vector<FramEntry> blocks = FramBlocks(kind, widebandModules);
  Block table(68);
  // Blocks start right behind the 68-byte table, whose last pointer slot is at offset 64.
  std::uint32_t next = layout::kFramTable + 68;
  std::uint32_t feature = 0;
  std::vector<std::pair<std::size_t, std::uint32_t>> featureEntries;
  for (const FramEntry& block : blocks) {
    if (block.inFeature) {
      // A sub-block's pointer goes inside the Feature block, not the table, so it is only
      // collected here and patched in after the loop.
      featureEntries.emplace_back(block.directoryOffset, next);
    } else {
      table.Put<std::uint32_t>(static_cast<std::size_t>(block.directoryOffset), next);
      // Remembers where the Feature block landed, for the patch below.
      if (block.directoryOffset == 4) feature = next;
    }
    (void)memory.WriteData(next, block.bytes);
    next += static_cast<std::uint32_t>(block.bytes.size());
  }
  // Each sub-block address is written into the Feature block at its directory offset; this relies
  // on FramBlocks listing a top-level entry at offset 4.
  for (const auto& [offset, address] : featureEntries) {
    std::uint8_t word[4];
    (void)bytes::Put(std::span<std::uint8_t>(word), 0, address);
    (void)memory.WriteData(feature + static_cast<std::uint32_t>(offset), word);
  }
  (void)memory.WriteData(layout::kFramTable, table.Take());
}

// The built-in map: positions 1 and 2, one fuel table of 16 RPM rows and
// 10 TPS columns each, shared by the headers of output channels 0 and 1.
void WriteMap(ModuleMemory& memory, std::uint8_t kind) {
  constexpr std::uint16_t kTps[10] = {0, 20, 50, 100, 150, 200, 300, 500, 750, 1000};
  constexpr std::uint16_t kRpm[16] = {500, 750, 1000, 1250, 1500, 2000, 2500, 3000,
                                      3500, 4000, 4500, 5000, 5500, 6000, 6500, 7000};
  constexpr std::uint32_t kPositions = 2;
  constexpr std::uint32_t kHeaders = 2 * kPositions;
  constexpr std::uint32_t kTableSize = 10 * 16;
  const std::uint32_t headerArray = layout::kMapDescriptor + 8;
  // Axes start behind the four 16-byte header records.
  std::uint32_t axis = headerArray + 16 * kHeaders;
  bytes::Writer headers;
  for (std::uint32_t position = 1; position <= kPositions; ++position) {
    bytes::Writer tps;
    // Each axis is a 4-byte prefix (its point count, a second byte, two zeros) and then its 16-bit
    // points: 24 bytes for TPS, 36 for RPM.
    tps.Write<std::uint8_t>(10);
    tps.Write<std::uint8_t>(197);
    tps.WriteZeros(2);
    for (std::uint16_t v : kTps) tps.Write(v);
    bytes::Writer rpm;
    rpm.Write<std::uint8_t>(16);
    rpm.Write<std::uint8_t>(28);
    rpm.WriteZeros(2);
    for (std::uint16_t v : kRpm) rpm.Write(v);
    // Each position gets its own pair: position 1's TPS axis at the axis start and its RPM axis 24
    // bytes on, position 2's pair from 60 bytes on.
    const std::uint32_t tpsAddress = axis;
    const std::uint32_t rpmAddress = axis + static_cast<std::uint32_t>(tps.Size());
    axis = rpmAddress + static_cast<std::uint32_t>(rpm.Size());
    (void)memory.WriteData(tpsAddress, tps.Data());
    (void)memory.WriteData(rpmAddress, rpm.Data());

    // The two tables sit at 0 and 160, packed from address 0 like a loaded map's tables.
    const std::uint32_t table = (position - 1) * kTableSize;
    Bytes values(kTableSize);
    for (std::size_t r = 0; r < 16; ++r) {
      for (std::size_t c = 0; c < 10; ++c) {
        // A gentle surface: leaner at light load, richer at high load and
        // RPM; position 2 runs 5 % richer.
        const int trim = static_cast<int>(c / 2) + static_cast<int>(r / 4) - 3 + (position == 2 ? 5 : 0);
        // Row-major by RPM row: position 1 runs from 97 at row 0, column 0 (0 + 0 - 3) to 104 at
        // row 15, column 9 (4 + 3 - 3); position 2 from 102 to 109.
        values[r * 10 + c] = static_cast<std::uint8_t>(100 + trim);
      }
    }
    (void)memory.WriteData(table, values);
    // Two headers per position, codes 208 and 209, both pointing at the same axes and table.
    for (std::uint8_t channelCode : {208, 209}) {
      // Top two bits set and the position in the low six, the split InstallMapFile keeps.
      headers.Write<std::uint8_t>(static_cast<std::uint8_t>(0xC0 | position));
      headers.Write<std::uint8_t>(0x40);
      headers.Write<std::uint8_t>(0x3F);
      headers.Write<std::uint8_t>(channelCode);
      // Column axis at +4, row axis at +8 and table at +12, each with the address flag.
      headers.Write(tpsAddress | layout::kAddressFlag);
      headers.Write(rpmAddress | layout::kAddressFlag);
      headers.Write(table | layout::kAddressFlag);
    }
  }
  bytes::Writer descriptor;
  // The descriptor holds the header count, 4, then the flagged header array address.
  descriptor.Write(kHeaders);
  descriptor.Write(headerArray | layout::kAddressFlag);
  (void)memory.WriteData(layout::kMapDescriptor, descriptor.Data());
  (void)memory.WriteData(headerArray, headers.Data());

  const char* notes[] = {"Base map", "Rich map"};
  // Positions 1 and 2 land at 0x7800 and 0x7880 on an LFC, 0x7800 and 0x7900 on a DO5.
  for (int position = 1; position <= 2; ++position) {
    const std::string text = notes[position - 1];
    Bytes field(text.begin(), text.end());
    field.push_back(0);
    (void)memory.WriteData(NotesAddress(kind, position), field);
  }
}

}  // namespace

Identity MakeIdentity(const ModuleConfig& config) {
  Identity id;
  // A zero hardware type selects the kind's default, 12 for an LFC and 5 otherwise; a zero
  // firmware version likewise selects the default below.
  id.hardwareType = config.hardwareType != 0 ? config.hardwareType : (config.kind == kKindLfc ? 12u : 5u);
  id.hardwareVersion = 3;
  id.bootLoaderVersion = 0x00010002;
  id.firmwareVersion = config.firmwareVersion != 0 ? config.firmwareVersion : 0x0001040Cu;
  id.compatibility = config.compatibility;
  return id;
}

std::array<std::uint8_t, 32> HardwareInfoRecord(const Identity& identity) {
  // Zero-initialised, so bytes 12 to 19 and 24 to 31 stay zero.
  std::array<std::uint8_t, 32> record{};
  std::span<std::uint8_t> s(record);
  (void)bytes::Put(s, 0, identity.hardwareType);
  (void)bytes::Put(s, 4, identity.hardwareVersion);
  (void)bytes::Put(s, 8, identity.bootLoaderVersion);
  (void)bytes::Put(s, 20, layout::kBootBlock);
  return record;
}

std::array<std::uint8_t, 8> FirmwareInfoRecord(const Identity& identity) {
  std::array<std::uint8_t, 8> record{};
  (void)bytes::Put(std::span<std::uint8_t>(record), 0, identity.firmwareVersion);
  (void)bytes::Put(std::span<std::uint8_t>(record), 4, identity.compatibility);
  return record;
}

std::array<std::uint8_t, 44> ErrorRecord(const std::vector<ErrorEntry>& entries) {
  std::array<std::uint8_t, 44> record{};
  // Only five entries fit: 4 count bytes plus five 8-byte pairs make the 44; later entries are
  // dropped and the stored count is the number kept.
  const std::size_t count = std::min<std::size_t>(entries.size(), 5);
  std::span<std::uint8_t> s(record);
  (void)bytes::Put(s, 0, static_cast<std::uint32_t>(count));
  for (std::size_t k = 0; k < count; ++k) {
    (void)bytes::Put(s, 4 + 8 * k, entries[k].codeWord);
    (void)bytes::Put(s, 8 + 8 * k, entries[k].timestamp);
  }
  return record;
}

std::vector<ErrorEntry> DefaultErrorLog() {
  // A knob read out of range at start-up (medium), then a lost VR signal (low).
  return {{0x40000C1E, 1520}, {0x000008FF, 48210}};
}

std::string DefaultSerialNumber(std::uint8_t kind) { return kind == kKindLfc ? "LFC000123" : "DO5000456"; }

std::uint32_t NotesAddress(std::uint8_t kind, int position) {
  if (kind == kKindLfc) {
    if (position == 0) return 0x7C80;
    // Positions 1 to 10 take 128-byte slots at 0x7780 + 128 × position, e.g. position 3 at 0x7900;
    // positions outside 0 to 10 give 0, which callers skip.
    return position >= 1 && position <= 10 ? 0x7780u + 128u * static_cast<std::uint32_t>(position) : 0;
  }
  // A DO5 has 256-byte slots for positions 1 and 2 only, at 0x7800 and 0x7900; any other position
  // gives 0.
  return position == 1 || position == 2 ? 0x7700u + 256u * static_cast<std::uint32_t>(position) : 0;
}

void BuildFactoryImage(ModuleMemory& memory, std::uint8_t kind, const std::string& serialNumber, int widebandModules,
                       std::uint8_t throttleMethod) {
  Block boot(24);
  // The map descriptor and both directory pointers are stored without the address flag, the FRAM
  // table pointer with it.
  boot.Put<std::uint32_t>(4, layout::kMapDescriptor).Put<std::uint32_t>(12, layout::kFramTable | layout::kAddressFlag);
  boot.Put<std::uint32_t>(16, layout::kRwTable).Put<std::uint32_t>(20, layout::kRoTable);
  (void)memory.WriteFlash(layout::kBootBlock, boot.Take());

  Bytes guid(16);
  // A fixed 16-byte value that depends only on the index and the kind.
  for (std::size_t i = 0; i < guid.size(); ++i) guid[i] = static_cast<std::uint8_t>(0x3C + 7 * i + kind);
  (void)memory.WriteFlash(layout::kGuid, guid);
  bytes::Writer serial;
  // The serial number goes into a fixed 16-byte field through WriteFixedString.
  serial.WriteFixedString(serialNumber, 16);
  (void)memory.WriteFlash(layout::kSerialNumber, serial.Data());

  // Read-only directory: system, ADC and DAC blocks, in that pointer order.
  WriteDirectory(memory, layout::kRoTable, {SystemBlock(kind, throttleMethod), AdcBlock(), DacBlock()});
  // Read-write directory: device, channel and VR blocks.
  WriteDirectory(memory, layout::kRwTable, {DeviceBlock(), ChannelBlock(), VrBlock()});

  Block model(22);  // model number text at +4, map type at +20
  const std::string modelNumber = kind == kKindLfc ? "LFC-2C" : "DO5-4C";
  // The model text is copied byte by byte from offset 4; its six characters end well before the
  // map type at offset 20.
  for (std::size_t i = 0; i < modelNumber.size(); ++i) model.Put<std::uint8_t>(4 + i, static_cast<std::uint8_t>(modelNumber[i]));
  model.Put<std::uint16_t>(20, 2);
  (void)memory.WriteFlash(layout::kModelRecord, model.Take());

  // FRAM configuration first, then the built-in map and its notes in data memory.
  WriteFram(memory, kind, widebandModules);
  WriteMap(memory, kind);
}

}  // namespace vsim
