#include "channels/logging/datalogreader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A finite number filling the whole (trimmed) field.
std::optional<double> Number(std::string_view field) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (field.empty() || error != std::errc() || end != field.data() + field.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Splits a header line as CSV does: fields may be quoted, a doubled quote
// inside quotes is one quote. False for a quote left open.
bool SplitQuoted(std::string_view line, std::vector<std::string>& fields) {
  fields.assign(1, std::string());
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"') {
        fields.back() += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return !quoted;
}

// The lines of a file, each at most datalog::kMaxLineLength characters,
// without their line end (LF or CR LF).
class TLineSource {
 public:
  enum Result { Line, End, TooLong, ReadError };

  explicit TLineSource(std::FILE* file) : file_(file) {}

  Result Next(std::string& line) {
    line.clear();
    for (;;) {
      if (at_ == filled_ && !Fill()) {
        if (std::ferror(file_)) return ReadError;
        return line.empty() ? End : Finish(line);
      }
      const char* begin = buffer_.get() + at_;
      const char* newline = static_cast<const char*>(std::memchr(begin, '\n', filled_ - at_));
      const std::size_t take = newline ? static_cast<std::size_t>(newline - begin) : filled_ - at_;
      if (line.size() + take > datalog::kMaxLineLength) return TooLong;
      line.append(begin, take);
      at_ += take;
      if (newline) {
        ++at_;
        return Finish(line);
      }
    }
  }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  bool Fill() {
    at_ = 0;
    filled_ = std::fread(buffer_.get(), 1, kBufferSize, file_);
    return filled_ > 0;
  }

  static Result Finish(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return Line;
  }

  std::FILE* file_;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBufferSize);
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

TDataLogStatus TDataLogReader::Read(const std::string& path) {
  columns_.clear();
  times_.clear();
  values_.clear();
  message_.clear();
  mapHash_.clear();
  mapField_ = false;
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return Fail(DataLogReadFailed, path + " (" + std::generic_category().message(errno) + ")");
  TLineSource lines(file.get());
  std::string line;
  bool header = false;
  for (std::size_t number = 1;; ++number) {
    const TLineSource::Result result = lines.Next(line);
    if (result == TLineSource::End) break;
    if (result == TLineSource::ReadError) return Fail(DataLogReadFailed, path);
    if (result == TLineSource::TooLong)
      return Fail(DataLogTooLarge, "line " + std::to_string(number) + " is longer than " +
                                       std::to_string(datalog::kMaxLineLength) + " characters");
    std::string_view text = line;
    if (number == 1 && text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    if (Trim(text).empty()) continue;
    const TDataLogStatus status = header ? ReadRow(text, number) : ReadHeader(text, number);
    if (status != DataLogOk) return status;
    header = true;
  }
  if (!header) return Fail(DataLogMalformed, "the file is empty");
  return DataLogOk;
}

TDataLogStatus TDataLogReader::ReadHeader(std::string_view line, std::size_t lineNumber) {
  const std::string where = "line " + std::to_string(lineNumber);
  std::vector<std::string> fields;
  if (!SplitQuoted(line, fields)) return Fail(DataLogMalformed, where + ": a quote is not closed");
  if (Trim(fields.front()) != datalog::kTimeHeader)
    return Fail(DataLogMalformed, where + ": the first column is not \"" + std::string(datalog::kTimeHeader) + "\"");
  mapHash_ = fields.size() > 1 ? datalog::ParseMapHashField(Trim(fields.back())) : std::string();
  mapField_ = !mapHash_.empty();
  const std::size_t channels = fields.size() - (mapField_ ? 1 : 0);
  if (channels - 1 > datalog::kMaxColumns)
    return Fail(DataLogTooLarge, "more than " + std::to_string(datalog::kMaxColumns) + " channels");
  for (std::size_t i = 1; i < channels; ++i) columns_.push_back(datalog::ParseHeaderField(Trim(fields[i])));
  return DataLogOk;
}

TDataLogStatus TDataLogReader::ReadRow(std::string_view line, std::size_t lineNumber) {
  const std::string where = "line " + std::to_string(lineNumber);
  if (times_.size() >= datalog::kMaxRows || (times_.size() + 1) * columns_.size() > datalog::kMaxValues)
    return Fail(DataLogTooLarge, "more than " + std::to_string(times_.size()) + " rows");
  const std::size_t fields = static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
  const std::size_t expected = columns_.size() + 1 + (mapField_ ? 1 : 0);
  if (fields != expected)
    return Fail(DataLogMalformed, where + ": " + std::to_string(fields) + (fields == 1 ? " field" : " fields") +
                                      " where the header has " + std::to_string(expected));
  std::size_t from = 0;
  auto nextField = [&] {
    const std::size_t comma = std::min(line.find(',', from), line.size());
    const std::string_view field = Trim(line.substr(from, comma - from));
    from = comma + 1;
    return field;
  };
  const std::string_view timeText = nextField();
  const std::optional<double> time = Number(timeText);
  if (!time) return Fail(DataLogMalformed, where + ": the time \"" + std::string(timeText) + "\" is not a number");
  if (!times_.empty() && *time < times_.back()) return Fail(DataLogMalformed, where + ": the time goes back");
  for (const TDataLogColumn& column : columns_) {
    const std::string_view text = nextField();
    const std::optional<double> value = text.empty() ? std::numeric_limits<double>::quiet_NaN() : Number(text);
    if (!value)
      return Fail(DataLogMalformed, where + ", " + column.Name + ": \"" + std::string(text) + "\" is not a number");
    values_.push_back(*value);
  }
  times_.push_back(*time);
  return DataLogOk;
}

int TDataLogReader::FindColumn(std::int64_t channelId) const {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].ChannelId == channelId) return static_cast<int>(i);
  return -1;
}

int TDataLogReader::FindColumn(std::string_view name) const {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].Name == name) return static_cast<int>(i);
  return -1;
}

TDataLogStatus TDataLogReader::Fail(TDataLogStatus status, const std::string& detail) {
  columns_.clear();
  times_.clear();
  values_.clear();
  mapHash_.clear();
  mapField_ = false;
  message_ = DataLogStatusText(status) + ": " + detail;
  return status;
}
