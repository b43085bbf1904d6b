/*
 * Writes a data log line by line through a C stdio file. Open records the path, columns and row
 * shape, then writes the header; WriteRow formats each row into a reused buffer. WriteLine flushes
 * every line and counts the bytes of complete lines, so a failed write can cut the file back to
 * them. Fail builds the text that Message returns. Close may be called again, and the destructor
 * calls it.
 */
#include "channels/logging/datalogwriter.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

// The status of the final close is dropped here; a caller who needs it calls Close first.
TDataLogWriter::~TDataLogWriter() { (void)Close(); }

TDataLogStatus TDataLogWriter::Open(const std::string& path, std::vector<TDataLogColumn> columns,
                                    std::string mapHash, bool markers) {
  datalog::TDataLogHeaderExtras extras;
  extras.Markers = markers;
  extras.MapHash = std::move(mapHash);
  return Open(path, std::move(columns), extras);
}

TDataLogStatus TDataLogWriter::Open(const std::string& path, std::vector<TDataLogColumn> columns,
                                    const datalog::TDataLogHeaderExtras& extras) {
  (void)Close();
  // Open starts by closing any earlier file, so one writer can be reopened for a new path with all
  // per-file state reset below.
  path_ = path;
  columns_ = std::move(columns);
  // The shape is fixed at open from the same extras as the header, so every row carries the
  // trailing fields the header declared.
  shape_ = {extras.Markers, extras.MapField(), extras.AccelPump.has_value()};
  message_.clear();
  // Mode "w" empties the file, so the count of complete bytes restarts at 0; the header line is
  // counted once written.
  written_ = 0;
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) return Fail(DataLogCreateFailed, errno);
  return WriteLine(datalog::HeaderLine(columns_, extras));
}

TDataLogStatus TDataLogWriter::WriteRow(double seconds, std::span<const double> values,
                                        const TDataLogMarker* marker, std::string_view mapChange) {
  if (file_ == nullptr) return DataLogWriteFailed;
  line_.clear();
  datalog::AppendRow(line_, seconds, columns_, values, shape_, marker, mapChange);
  return WriteLine(line_);
}

TDataLogStatus TDataLogWriter::Close() {
  if (file_ == nullptr) return DataLogOk;
  std::FILE* file = file_;
  file_ = nullptr;
  return std::fclose(file) == 0 ? DataLogOk : Fail(DataLogWriteFailed, errno);
}

// A line that fails may have reached the file in part; the file is cut
// back to the rows before it, so what was recorded stays a readable log.
TDataLogStatus TDataLogWriter::WriteLine(const std::string& line) {
  // errno is zeroed so that a failure from a call that leaves it unset gives 0, and Fail then adds
  // no system reason.
  errno = 0;
  if (std::fputs(line.c_str(), file_) < 0 || std::fputc('\n', file_) == EOF || std::fflush(file_) != 0) {
    // errno is saved before fclose, which may change it.
    const int error = errno;
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ignored;  // a device such as /dev/full has no length to cut
    std::filesystem::resize_file(path_, written_, ignored);
    return Fail(DataLogWriteFailed, error);
  }
  // The +1 is the newline: a 20-character line moves written_ from 100 to 121, the length the file
  // is cut back to if the next line fails.
  written_ += line.size() + 1;
  return DataLogOk;
}

TDataLogStatus TDataLogWriter::Fail(TDataLogStatus status, int error) {
  // The message joins the status text, the path and, for a nonzero error, the system's text in
  // parentheses.
  message_ = DataLogStatusText(status) + ": " + path_;
  if (error != 0) message_ += " (" + std::generic_category().message(error) + ")";
  return status;
}
