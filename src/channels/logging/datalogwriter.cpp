#include "channels/logging/datalogwriter.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

TDataLogWriter::~TDataLogWriter() { (void)Close(); }

TDataLogStatus TDataLogWriter::Open(const std::string& path, std::vector<TDataLogColumn> columns,
                                    std::string mapHash, bool markers) {
  (void)Close();
  path_ = path;
  columns_ = std::move(columns);
  mapField_ = datalog::IsMapHash(mapHash);
  markerField_ = markers;
  message_.clear();
  written_ = 0;
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) return Fail(DataLogCreateFailed, errno);
  return WriteLine(datalog::HeaderLine(columns_, mapHash, markers));
}

TDataLogStatus TDataLogWriter::WriteRow(double seconds, std::span<const double> values,
                                        const TDataLogMarker* marker) {
  if (file_ == nullptr) return DataLogWriteFailed;
  line_.clear();
  datalog::AppendRow(line_, seconds, columns_, values, {markerField_, mapField_}, marker);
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
  errno = 0;
  if (std::fputs(line.c_str(), file_) < 0 || std::fputc('\n', file_) == EOF || std::fflush(file_) != 0) {
    const int error = errno;
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ignored;  // a device such as /dev/full has no length to cut
    std::filesystem::resize_file(path_, written_, ignored);
    return Fail(DataLogWriteFailed, error);
  }
  written_ += line.size() + 1;
  return DataLogOk;
}

TDataLogStatus TDataLogWriter::Fail(TDataLogStatus status, int error) {
  message_ = DataLogStatusText(status) + ": " + path_;
  if (error != 0) message_ += " (" + std::generic_category().message(error) + ")";
  return status;
}
