/*
 * Saves, loads and clears the record of a partly applied update as key=value lines, and digests
 * the update file so a later run can tell whether it is the same file. Save writes every field to
 * a temporary file and renames it over the record. Load accepts only a small file whose lines all
 * hold "=", whose number lists are in range, and which has a digest and a data line. Unknown keys
 * are ignored and a repeated key keeps its last value.
 */
#include "update/apply/pendingupdate.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace pendingupdate {

namespace {

namespace fs = std::filesystem;

// A record is a few short lines; anything longer is not one.
constexpr std::size_t kMaxRecordSize = 4096;

// Numbers as "7,8"; an empty list as nothing.
std::string NumberList(const std::vector<int>& numbers) {
  std::string text;
  // A comma goes before every number but the first: {7, 8} gives "7,8".
  for (const int number : numbers) text += (text.empty() ? "" : ",") + std::to_string(number);
  return text;
}

// Each entry a number from `lowest` to `highest`; none for anything else.
std::optional<std::vector<int>> NumbersFromList(const std::string& text, int lowest, int highest) {
  std::vector<int> numbers;
  std::stringstream in(text);
  std::string entry;
  // An empty value yields no entries and so an empty list; an empty entry inside, as in "7,,8",
  // rejects the whole list.
  while (std::getline(in, entry, ',')) {
    // Two digits at most, enough for the ranges used, so stoi never sees a sign, a space or an
    // overflow.
    if (entry.empty() || entry.size() > 2 || entry.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    const int number = std::stoi(entry);
    if (number < lowest || number > highest) return std::nullopt;
    numbers.push_back(number);
  }
  return numbers;
}

// A line holds a key, "=" and a value that runs to the line's end; a
// value never holds a line break.
bool OneLine(const std::string& value) { return value.find_first_of("\r\n") == std::string::npos; }

}  // namespace

std::string Digest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // 64-bit FNV-1a: tells files apart, not a guard against forgery.
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  std::array<char, 65536> chunk{};
  // The gcount test keeps the last, partial chunk: there read fails but has still delivered bytes.
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      hash ^= static_cast<std::uint8_t>(chunk[static_cast<std::size_t>(i)]);
      hash *= 0x100000001B3ULL;
    }
  }
  // bad means a read error, unlike the end of file that ends the loop.
  if (in.bad()) return {};
  char text[17];
  // Always sixteen uppercase hex digits, with leading zeros.
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(hash));
  return text;
}

bool Save(const std::string& folder, const TPendingUpdate& pending) {
  // A line break in a value would split it into a line that Load reads as another key or rejects.
  if (!OneLine(pending.FilePath) || !OneLine(pending.Serial) || !OneLine(pending.FileDigest)) return false;
  std::error_code error;
  fs::create_directories(fs::path(folder), error);
  const fs::path target = fs::path(folder) / FileName;
  fs::path temporary = target;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << "file-digest=" << pending.FileDigest << "\nfile=" << pending.FilePath << "\nserial=" << pending.Serial
        << "\nflash-written=" << NumberList(pending.FlashWritten) << "\nflash-kept=" << NumberList(pending.FlashKept)
        << "\nflash-pending=" << NumberList(pending.FlashPending)
        << "\ndata=" << (pending.DataPending ? "pending" : "written")
        << "\ndata-written=" << NumberList(pending.DataWritten) << "\n";
    // close flushes, so the check below also catches write errors, not only a failed open.
    out.close();
    if (!out) {
      fs::remove(temporary, error);
      return false;
    }
  }
  fs::rename(temporary, target, error);
  if (error) fs::remove(temporary, error);
  return !error;
}

std::optional<TPendingUpdate> Load(const std::string& folder) {
  const fs::path path = fs::path(folder) / FileName;
  std::error_code error;
  const auto size = fs::file_size(path, error);
  // A missing record and one larger than kMaxRecordSize both read as none.
  if (error || size > kMaxRecordSize) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  TPendingUpdate pending;
  struct TList {
    const char* key;
    std::vector<int>* numbers;
    int lowest, highest;
  };
  // The flash lists accept only sectors 7 and 8, the data list block types 1 to 32.
  const TList lists[] = {{"flash-written", &pending.FlashWritten, 7, 8},
                         {"flash-kept", &pending.FlashKept, 7, 8},
                         {"flash-pending", &pending.FlashPending, 7, 8},
                         {"data-written", &pending.DataWritten, 1, 32}};
  bool hasData = false;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t equals = line.find('=');
    // A single line without "=" marks the whole record as damaged.
    if (equals == std::string::npos) return std::nullopt;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "file-digest") pending.FileDigest = value;
    if (key == "file") pending.FilePath = value;
    if (key == "serial") pending.Serial = value;
    for (const TList& list : lists) {
      if (key != list.key) continue;
      std::optional<std::vector<int>> read = NumbersFromList(value, list.lowest, list.highest);
      if (!read) return std::nullopt;
      *list.numbers = std::move(*read);
    }
    if (key == "data") {
      if (value != "pending" && value != "written") return std::nullopt;
      pending.DataPending = value == "pending";
      hasData = true;
    }
  }
  // FilePath and Serial may be missing; the digest and the data line may not.
  if (pending.FileDigest.empty() || !hasData) return std::nullopt;
  return pending;
}

void Clear(const std::string& folder) {
  std::error_code error;
  // Errors, including a record that is not there, are ignored.
  fs::remove(fs::path(folder) / FileName, error);
}

}  // namespace pendingupdate
