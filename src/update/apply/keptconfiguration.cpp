/*
 * Keeps images of the two configuration flash sectors in files and finds them again. Keep writes
 * an image under the sector's stem with the first free copy number, through a temporary file
 * opened exclusively and then renamed into place. Find scans a folder, takes for each sector the
 * name with the highest copy number, reads it and drops it unless IsSectorImage accepts it.
 * IsSectorImage and ListedExtent both read the directory at the image's start: a size word, then
 * absolute block addresses at offsets 4, 8 and 12 whose block types come from kSectors.
 */
#include "update/apply/keptconfiguration.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

#include "common/bytes.h"
#include "update/file/qvscatalogue.h"

namespace keptconfiguration {

namespace {

namespace fs = std::filesystem;

// Bytes of a sector's directory; its first word must hold this very value.
constexpr std::uint32_t kDirectorySize = 20;

// Ties a sector's start address to its flash sector number and to the block type of each of its
// three directory entries, in entry order.
struct SectorLayout {
  std::uint32_t address;
  int sector;
  std::uint8_t blockTypes[3];  // listed at directory offsets 4, 8 and 12
};

// Only these two addresses count as configuration sectors for LayoutAt, SectorAt and Find.
constexpr SectorLayout kSectors[] = {{0x7000, 7, {2, 3, 4}}, {0x8000, 8, {6, 7, 8}}};

// Linear search of kSectors; null for any other address, which callers read as no configuration
// sector.
const SectorLayout* LayoutAt(std::uint32_t address) {
  for (const SectorLayout& layout : kSectors)
    if (layout.address == address) return &layout;
  return nullptr;
}

std::string Stem(std::uint32_t address) {
  char text[32];
  // Uppercase hexadecimal without leading zeros: 0x7000 gives "Configuration_0x7000".
  std::snprintf(text, sizeof text, "Configuration_0x%X", static_cast<unsigned>(address));
  return text;
}

// The copy number of a kept file's name for the sector at `address`: 1 for
// the plain name, N for "_xN"; none for another name.
std::optional<int> CopyNumber(const std::string& name, std::uint32_t address) {
  const std::string stem = Stem(address);
  if (name == stem + ".bin") return 1;
  const std::string prefix = stem + "_x";
  if (!name.starts_with(prefix) || !name.ends_with(".bin")) return std::nullopt;
  // Strips the prefix and the four characters of ".bin": "Configuration_0x7000_x12.bin" leaves
  // "12".
  const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  // At most six digits, so stoi cannot overflow; "_x" with nothing after it, or with a non-digit,
  // is no copy.
  if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoi(digits);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

bool WriteNew(const fs::path& path, std::span<const std::uint8_t> image) {
  // The "x" mode makes fopen fail when the file already exists, so an existing file is never
  // overwritten.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.string().c_str(), "wbx"));
  if (!file) return false;
  const bool written = std::fwrite(image.data(), 1, image.size(), file.get()) == image.size();
  // Releasing the file to fclose here lets a failed close, such as an unflushed write, count as
  // failure; the deleter then has nothing left to close.
  return std::fclose(file.release()) == 0 && written;
}

std::optional<std::vector<std::uint8_t>> ReadSmallFile(const fs::path& path, std::string& why) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  if (error) {
    why = "cannot be read";
    return std::nullopt;
  }
  // A size above SectorSize is refused before any byte is read.
  if (size > SectorSize) {
    why = "is larger than a configuration sector";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> image(static_cast<std::size_t>(size));
  // A short read, as when the file shrank after file_size, counts as unreadable.
  if (!in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()))) {
    why = "cannot be read";
    return std::nullopt;
  }
  return image;
}

}  // namespace

int SectorAt(std::uint32_t address) {
  const SectorLayout* layout = LayoutAt(address);
  return layout != nullptr ? layout->sector : 0;
}

std::string Keep(const std::string& folder, std::uint32_t address, std::span<const std::uint8_t> image) {
  std::error_code error;
  const fs::path dir(folder);
  // A folder that cannot be made is not reported here; it shows up as the write below failing.
  fs::create_directories(dir, error);
  fs::path target = dir / (Stem(address) + ".bin");
  // Tries the plain name, then "_x2", "_x3" and so on until a name is free; an error from exists
  // ends the search at the current name.
  for (int n = 2; fs::exists(target, error); ++n) target = dir / (Stem(address) + "_x" + std::to_string(n) + ".bin");
  fs::path temporary = target;
  temporary += ".tmp";
  if (!WriteNew(temporary, image)) {
    fs::remove(temporary, error);
    return {};
  }
  // Only a completely written temporary is renamed, so a kept name never holds a partial image.
  fs::rename(temporary, target, error);
  if (error) {
    fs::remove(temporary, error);
    return {};
  }
  return target.string();
}

std::vector<TKeptImage> Find(const std::string& folder, std::vector<std::string>& problems) {
  // Per sector address, the highest copy number seen and its path; a new entry starts at copy 0,
  // so any copy above 0 replaces it.
  std::map<std::uint32_t, std::pair<int, fs::path>> newest;
  std::error_code error;
  // On an error, such as a missing folder, the iterator is the end iterator: nothing is found and
  // no exception is thrown.
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(folder), error)) {
    const std::string name = entry.path().filename().string();
    for (const SectorLayout& layout : kSectors) {
      const std::optional<int> copy = CopyNumber(name, layout.address);
      if (!copy) continue;
      auto& best = newest[layout.address];
      if (*copy > best.first) best = {*copy, entry.path()};
    }
  }
  std::vector<TKeptImage> images;
  for (const auto& [address, best] : newest) {
    std::string why;
    std::optional<std::vector<std::uint8_t>> image = ReadSmallFile(best.second, why);
    // A readable file still has to pass the directory check, whose reason then lands in `why`.
    if (image && !IsSectorImage(address, *image, why)) image.reset();
    if (!image) {
      problems.push_back(best.second.string() + " " + why);
      continue;
    }
    images.push_back(TKeptImage{address, SectorAt(address), std::move(*image), best.second.string()});
  }
  return images;
}

bool IsSectorImage(std::uint32_t address, std::span<const std::uint8_t> image, std::string& why) {
  const SectorLayout* layout = LayoutAt(address);
  std::uint32_t size = 0;
  if (layout == nullptr || image.size() < kDirectorySize || !bytes::Get(image, 0, size) ||
      size != kDirectorySize) {
    why = "holds no configuration directory (the sector is erased or damaged)";
    return false;
  }
  for (int entry = 0; entry < 3; ++entry) {
    std::uint32_t at = 0;
    (void)bytes::Get(image, static_cast<std::size_t>(4 + 4 * entry), at);
    // A zero entry means the block is not listed and is skipped.
    if (at == 0) continue;
    const std::uint8_t type = layout->blockTypes[entry];
    const auto blockSize = static_cast<std::uint32_t>(TQVSCatalogue::BlockSize(type));
    std::uint32_t sizeWord = 0;
    // A listed block must start past the directory, fit in the image and begin with its own size:
    // at 0x7000 with entry 0x7014 and block size 0x40, the image needs 0x54 bytes and the word at
    // offset 0x14 must be 0x40.
    if (at < address + kDirectorySize || at - address + blockSize > image.size() ||
        !bytes::Get(image, at - address, sizeWord) || sizeWord != blockSize) {
      why = "lists the block \"" + TQVSCatalogue::Instance().BlockName(type) + "\" where it is not";
      return false;
    }
  }
  return true;
}

// Unlike IsSectorImage, this checks no size words and skips rather than rejects entries it cannot
// use; each block's end is clipped to SectorSize.
std::size_t ListedExtent(std::uint32_t address, std::span<const std::uint8_t> directory) {
  const SectorLayout* layout = LayoutAt(address);
  std::size_t extent = kDirectorySize;
  if (layout == nullptr) return extent;
  for (int entry = 0; entry < 3; ++entry) {
    std::uint32_t at = 0;
    // at <= address drops zero entries and addresses before the sector; entries at or past the
    // sector's end are dropped as well.
    if (!bytes::Get(directory, static_cast<std::size_t>(4 + 4 * entry), at) || at <= address ||
        at - address >= SectorSize)
      continue;
    const auto end = static_cast<std::size_t>(at - address) +
                     static_cast<std::size_t>(TQVSCatalogue::BlockSize(layout->blockTypes[entry]));
    extent = std::max(extent, std::min(end, SectorSize));
  }
  return extent;
}

}  // namespace keptconfiguration
