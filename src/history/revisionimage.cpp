#include "history/revisionimage.h"

#include <algorithm>
#include <set>

#include "common/bytes.h"
#include "map/build/mapeditorrules.h"
#include "map/build/zrmapbuilder.h"
#include "map/model/zrmap.h"
#include "map/model/zrmaptransferfile.h"

namespace {

constexpr std::uint8_t kMagic[4] = {'V', 'H', 'M', 'I'};
constexpr std::uint32_t kLayoutVersion = 1;
constexpr std::uint32_t kMaxPositions = 64;
constexpr std::int32_t kFilePosition = 1;

// Every position number of every device map, ascending.
std::set<std::int32_t> PositionNumbers(const TZRMap& map) {
  std::set<std::int32_t> numbers;
  for (const TZRDeviceMap* deviceMap : map.DeviceMaps.Hold())
    for (const TZRPosition* position : deviceMap->Positions.Hold()) numbers.insert(position->Number);
  return numbers;
}

}  // namespace

bool TRevisionImage::Encode(const TZRMap& map, std::vector<std::uint8_t>& image, std::string& error) {
  image.clear();
  const std::set<std::int32_t> numbers = PositionNumbers(map);
  if (numbers.empty()) {
    error = "the map has no map positions";
    return false;
  }
  if (numbers.size() > kMaxPositions || *numbers.begin() < 0 ||
      *numbers.rbegin() >= static_cast<std::int32_t>(kMaxPositions)) {
    error = "the map has positions outside 0 to 63";
    return false;
  }
  bytes::Writer writer;
  writer.WriteBytes(kMagic);
  writer.Write(kLayoutVersion);
  writer.Write(static_cast<std::uint32_t>(numbers.size()));
  TZRMapBuilder builder;
  for (const std::int32_t number : numbers) {
    const std::unique_ptr<TZRMap> single = TMapEditorRules::SinglePositionCopy(map, number, builder);
    std::vector<std::uint8_t> file;
    TZRMapTransferFile transfer(*single);
    if (transfer.SaveToBytes(file) != 0) {
      error = "position " + std::to_string(number) + " cannot be kept as a map file: " + transfer.FailureText();
      return false;
    }
    writer.Write(number);
    writer.Write(static_cast<std::uint32_t>(file.size()));
    writer.WriteBytes(file);
  }
  image = writer.Take();
  return true;
}

std::unique_ptr<TZRMap> TRevisionImage::Decode(std::span<const std::uint8_t> image, std::string& error) {
  bytes::Reader reader(image);
  std::uint8_t magic[4] = {};
  std::uint32_t version = 0, count = 0;
  if (!reader.ReadBytes(magic) || !std::equal(std::begin(magic), std::end(magic), std::begin(kMagic)) ||
      !reader.Read(version) || version != kLayoutVersion || !reader.Read(count) || count == 0 ||
      count > kMaxPositions) {
    error = "not a kept map (unknown layout)";
    return nullptr;
  }
  std::unique_ptr<TZRMap> map;
  TZRMapBuilder builder;
  std::int32_t previous = -1;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::int32_t number = 0;
    std::uint32_t length = 0;
    std::vector<std::uint8_t> file;
    if (!reader.Read(number) || !reader.Read(length) || number <= previous ||
        number >= static_cast<std::int32_t>(kMaxPositions) || length > TZRMapTransferFile::MaxFileSize ||
        !reader.ReadBytes(length, file)) {
      error = "kept map damaged at position entry " + std::to_string(i + 1);
      return nullptr;
    }
    previous = number;
    TZRMap piece;
    TZRMapTransferFile transfer(piece);
    if (transfer.LoadFromBytes(file) != 0) {
      error = "kept map damaged in position " + std::to_string(number) + ": " + transfer.FailureText();
      return nullptr;
    }
    if (!map) {
      // The device maps' own records (layout, wideband, map version) come
      // with the first position; every position is then copied into place.
      map = std::make_unique<TZRMap>(piece);
      builder.DeletePositionEverywhere(*map, kFilePosition);
    }
    builder.CopyPositionBetweenMaps(*map, piece, kFilePosition, number);
  }
  if (reader.Remaining() != 0) {
    error = "kept map has bytes after its last position";
    return nullptr;
  }
  map->Source = ZRSourceNew;
  map->SetFileName("");
  return map;
}
