// What an update that failed part-way has already put into the module and
// what it has still to write, kept in a small text file in the folder of the
// kept configuration images ("PendingUpdate.txt"). The next run with the
// same update file on the same module reads it and writes only what is
// left: applying the file's changes twice would change a value twice ("Add",
// "Multiply"), and a run that finished a part does not call the update done
// while another part is still missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pendingupdate {

inline constexpr const char* FileName = "PendingUpdate.txt";

// Configuration flash sectors (7, 8) are listed by what became of the
// file's changes to them; a sector the file does not change is in no list.
// Data-memory blocks are written in place, one by one, unless a block was
// created or deleted: then they are written again as a whole.
struct TPendingUpdate {
  std::string FileDigest;  // of the update file's bytes (Digest)
  std::string FilePath;    // the update file, as it was given
  std::string Serial;      // the module's serial number
  std::vector<int> FlashWritten;  // the sector holds the file's changes
  std::vector<int> FlashKept;     // left erased; its new image is kept in a file
  std::vector<int> FlashPending;  // still holds the old configuration
  bool DataPending = true;        // the data-memory blocks are still to be written
  // While DataPending: the data-memory blocks (by type) that already hold
  // the file's changes.
  std::vector<int> DataWritten;
};

// A digest of the file's bytes (16 hexadecimal digits); empty when the file
// cannot be read.
std::string Digest(const std::string& path);

// Writes the record into `folder` (created when missing) through a
// temporary file renamed into place; false when it could not be written.
bool Save(const std::string& folder, const TPendingUpdate& pending);
// The record in `folder`; none when there is none or it is damaged.
std::optional<TPendingUpdate> Load(const std::string& folder);
// Removes the record from `folder`.
void Clear(const std::string& folder);

}  // namespace pendingupdate
