// Safe handling of the files a user keeps (maps, backups, update files).
//
// A file is written so that it is either the new file or the old one, never
// a mix: the new contents go to a temporary file in the target's folder,
// reach the disk, and only then replace the target by a rename. A failed
// write, a full disk or a killed process leaves the old file as it was.
//
// The temporary file is hidden and named after the target and the writing
// process: ".<target name>.<process id>-<random>.tmp". A process that is
// killed while writing leaves it behind; IsAbandonedTemporary tells such a
// file from one that a running process is still writing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace safefile {

// Writes the new file through `write`, which gets the temporary file opened
// for binary writing (positioned at 0, seeking allowed) and returns whether
// it wrote everything. The temporary replaces `target` only then; it keeps
// the access rights of the file it replaces. A target that is a symbolic
// link stays a link: the file it points to is replaced. A target that is not
// a regular file (a folder, a device, a pipe) or is a file this program reads
// from (see InputFile) is refused before anything is written. Returns false
// with a one-line reason in `error` (the target untouched, the temporary
// removed).
bool Replace(const std::filesystem::path& target, const std::function<bool(std::FILE* file)>& write,
             std::string& error);
// The same for contents already in memory.
bool Replace(const std::filesystem::path& target, std::span<const std::uint8_t> contents, std::string& error);

// Names a file the program reads while it may write others (a command's
// input, the history store): while it lives, Replace refuses to write over
// that file, however the target is spelt (relative, `..`, symbolic or hard
// links), as files are compared by identity. Any thread may hold one.
class InputFile {
 public:
  // `role` says what the file is to the program ("the history store").
  InputFile(const std::filesystem::path& file, std::string role);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
};

// Opens a file for binary reading; null with the reason in `error` ("No
// such file or directory", "not a regular file"; the caller names the file)
// when it cannot be. A pipe or a device is refused at once, never waited on.
std::FILE* OpenForReading(const std::filesystem::path& file, std::string& error);

// Whether both paths name one existing file, however they are spelt
// (relative, through links, hard links): compared by file identity.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether `file` is a temporary file of Replace whose writer no longer runs
// (or is of an unknown writer): one that can be removed safely.
bool IsAbandonedTemporary(const std::filesystem::path& file);

// The length of a regular file, read from the file system without opening
// it; false for a missing file or one whose length cannot be read.
bool FileLength(const std::filesystem::path& file, std::uint64_t& length);

// "16 MiB", "512 KiB", "300 bytes": a size limit as the user reads it.
std::string SizeText(std::uint64_t bytes);

}  // namespace safefile
