/*
 * Reads a CSV data log into storage kept column by column. Read opens the file and refuses it by
 * length, then counts its lines to size the rows. It then pulls lines through TLineSource: the
 * first non-blank line goes to ReadHeader, which maps fields to columns and sets aside the marker,
 * Accel Pump and map fields. Every later line goes to ReadRow, which parses a whole row before
 * Store puts each value into a single- or double-precision column. Bad rows go to LeaveOut. A
 * failure of the whole file goes through Fail, which clears every member, so the reader ends up
 * empty. Computed columns are appended after the logged ones and are cut off again by
 * RemoveComputedColumns.
 */
#include "channels/logging/datalogreader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

#include "common/safefile.h"

namespace {

// Skipped only at the start of the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A text with more decimals than this makes DecimalsOf return -1, which sends the value to double
// precision in Store. This limit also bounds every index into kPowersOfTen.
constexpr int kMaxDecimals = 9;
constexpr double kPowersOfTen[kMaxDecimals + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Returns an empty view for a text of blanks only; only spaces and tabs count as blanks.
std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A finite number filling the whole (trimmed) field.
std::optional<double> Number(std::string_view field) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // from_chars takes no leading blanks or plus sign, so callers trim first. A text such as "12abc"
  // leaves end short of the field's end and is refused. "inf" and "nan" parse, but they are
  // refused as not finite.
  if (field.empty() || error != std::errc() || end != field.data() + field.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Digits after the point of a number's text; -1 for a text with an
// exponent or more digits than a column keeps.
int DecimalsOf(std::string_view number) {
  // Trailing zeros count as written: "3.250" gives 3, "12" gives 0, "-0.5" gives 1 and "1e3" gives
  // -1.
  if (number.find_first_of("eE") != std::string_view::npos) return -1;
  const std::size_t point = number.find('.');
  if (point == std::string_view::npos) return 0;
  const std::size_t digits = number.size() - point - 1;
  return digits > kMaxDecimals ? -1 : static_cast<int>(digits);
}

// The number with `decimals` digits after the point that a single-precision
// value stands for.
double Rounded(float value, int decimals) {
  // `decimals` must be 0 to 9. For example, 0.1f is about 0.100000001; times 10 it rounds to 1,
  // and 1 / 10 gives back the double nearest 0.1.
  const double scale = kPowersOfTen[decimals];
  return std::nearbyint(static_cast<double>(value) * scale) / scale;
}

// Splits a line as CSV does: fields may be quoted, a doubled quote inside
// quotes is one quote. False for a quote left open.
bool SplitQuoted(std::string_view line, std::vector<std::string>& fields) {
  // It starts with one empty field, so an empty line gives one field and N commas give N + 1.
  // Quotes may open in mid-field: a"b,c"d gives the single field ab,cd. Blanks are kept, and
  // callers trim them.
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
  // When a quote is left open, `fields` still holds what was split, so callers report
  // fields.size() as the column of the bad field.
  return !quoted;
}

// The lines of a file without their line end (LF or CR LF). A line longer
// than datalog::kMaxLineLength is passed over as TooLong.
class TLineSource {
 public:
  enum Result { Line, End, TooLong, ReadError };

  explicit TLineSource(std::FILE* file) : file_(file) {}

  // A line split across refills is joined by looping, with each pass appending up to the next LF
  // or the buffer's end. Once a line passes kMaxLineLength, its rest is still consumed up to its
  // LF but not stored, so the next call starts on the next line.
  Result Next(std::string& line) {
    line.clear();
    bool tooLong = false;
    for (;;) {
      // At the end of the file, a last line without an LF is still returned as a Line; a read
      // error takes precedence over it.
      if (at_ == filled_ && !Fill()) {
        if (std::ferror(file_)) return ReadError;
        if (tooLong) return TooLong;
        return line.empty() ? End : Finish(line);
      }
      const char* begin = buffer_.get() + at_;
      const char* newline = static_cast<const char*>(std::memchr(begin, '\n', filled_ - at_));
      const std::size_t take = newline ? static_cast<std::size_t>(newline - begin) : filled_ - at_;
      // Checked before appending, so `line` never grows past kMaxLineLength; a CR before the LF
      // counts toward the length.
      tooLong = tooLong || line.size() + take > datalog::kMaxLineLength;
      if (!tooLong) line.append(begin, take);
      at_ += take;
      if (newline) {
        ++at_;
        return tooLong ? TooLong : Finish(line);
      }
    }
  }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // Returns false both at the end of the file and on an error; Next tells the two apart with
  // ferror.
  bool Fill() {
    at_ = 0;
    filled_ = std::fread(buffer_.get(), 1, kBufferSize, file_);
    return filled_ > 0;
  }

  // Strips one CR just before the LF, so CR LF and LF lines read alike; a CR elsewhere stays in
  // the line.
  static Result Finish(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return Line;
  }

  std::FILE* file_;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBufferSize);
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
};

// Lines in the file (a last one without a line end counted), read ahead so
// that the rows are sized before they are stored. False on a read error.
bool CountLines(std::FILE* file, std::uint64_t& lines) {
  constexpr std::size_t kChunk = 1024 * 1024;
  const std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kChunk);
  lines = 0;
  char last = '\n';
  for (std::size_t read; (read = std::fread(buffer.get(), 1, kChunk, file)) > 0;) {
    lines += static_cast<std::uint64_t>(std::count(buffer.get(), buffer.get() + read, '\n'));
    last = buffer[read - 1];
  }
  if (last != '\n') ++lines;
  return !std::ferror(file) && std::fseek(file, 0, SEEK_SET) == 0;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string Where(const TDataLogLineError& error) {
  return "line " + std::to_string(error.Line) + ", column " + std::to_string(error.Column) + ": " +
         error.Reason;
}

}  // namespace

// upper_bound places the marker after any already on the same row, so markers_ and markerRows_
// stay in row order in step, and markers on one row keep the order they were added in.
void TDataLogReader::AddMarker(int row, const TDataLogMarker& marker) {
  // Rows outside the log are ignored without a message.
  if (row < 0 || row >= RowCount()) return;
  const auto at = std::upper_bound(markerRows_.begin(), markerRows_.end(), row) - markerRows_.begin();
  markerRows_.insert(markerRows_.begin() + at, row);
  markers_.insert(markers_.begin() + at, marker);
  // Where the file had none, it is now the last field of a row.
  if (markerField_ == kNoField) markerField_ = fieldCount_;
}

// Order matters: the length check and CountLines run before any row is stored, and the memory
// check runs just after the header, once the number of columns is known.
TDataLogStatus TDataLogReader::Read(const std::string& path) {
  Clear();
  std::string openError;
  const std::unique_ptr<std::FILE, FileCloser> file(safefile::OpenForReading(path, openError));
  if (!file) return Fail(DataLogReadFailed, path + " (" + openError + ")");
  std::uint64_t length = 0;
  if (!safefile::FileLength(path, length)) return Fail(DataLogReadFailed, path + " (not a regular file)");
  if (length > datalog::kMaxFileLength)
    return Fail(DataLogTooLarge, path + " is longer than " + safefile::SizeText(datalog::kMaxFileLength));
  std::uint64_t lines = 0;
  if (!CountLines(file.get(), lines)) return Fail(DataLogReadFailed, path);
  TLineSource source(file.get());
  std::string line;
  bool header = false;
  // `number` counts every physical line, blank ones included, so line numbers in messages match
  // the file.
  for (std::size_t number = 1;; ++number) {
    const TLineSource::Result result = source.Next(line);
    if (result == TLineSource::End) break;
    if (result == TLineSource::ReadError) return Fail(DataLogReadFailed, path);
    const std::string tooLong = "longer than " + std::to_string(datalog::kMaxLineLength) + " characters";
    if (result == TLineSource::TooLong) {
      // A too-long line before the header makes the file unreadable; after the header, such a line
      // is only left out, at column 1.
      if (!header) return Fail(DataLogMalformed, "line " + std::to_string(number) + " is " + tooLong);
      LeaveOut({number, 1, "the line is " + tooLong});
      continue;
    }
    std::string_view text = line;
    // The mark is removed before trimming, so a header that starts with it still matches the time
    // header.
    if (number == 1 && text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    // Blank lines are skipped anywhere and are not counted as left out.
    if (Trim(text).empty()) continue;
    if (header) {
      if (TDataLogLineError error = ReadRow(text, number); error.Line != 0) LeaveOut(std::move(error));
      continue;
    }
    if (const TDataLogStatus status = ReadHeader(text, number); status != DataLogOk) return status;
    // A log with the map's field may start a map section in every row.
    const std::uint64_t rowMemory =
        sizeof(double) * (1 + columns_.size()) + (mapField_ != kNoField ? sizeof(TDataLogMapSection) : 0);
    // Sized as if every column were double precision. For example, 30 channels and no map field
    // need 8 × 31 = 248 bytes a row, and the file is refused when lines exceeds kMaxMemory / 248.
    if (lines > datalog::kMaxMemory / rowMemory)
      return Fail(DataLogTooLarge, std::to_string(lines) + " lines of " + std::to_string(columns_.size()) +
                                       " channels need more than " + safefile::SizeText(datalog::kMaxMemory));
    // lines - 1 leaves out the header; lines is at least 1 here, since the header was just read.
    Reserve(static_cast<std::size_t>(lines - 1));
    header = true;
  }
  if (!header) return Fail(DataLogMalformed, "the file is empty");
  // If rows were left out and none was kept, the first reason becomes the failure. A header with
  // no rows at all still reads as DataLogOk with zero rows.
  if (times_.empty() && leftOutCount_ > 0) {
    const std::string first = Where(leftOut_.front());
    return Fail(DataLogMalformed, "no row can be read: " + first);
  }
  // Store may have raised each column's decimals while reading; Columns() reports the decimals it
  // settled on.
  for (std::size_t i = 0; i < columns_.size(); ++i) columns_[i].Decimals = values_[i].Decimals;
  // Set only once the logged columns are final, so RemoveComputedColumns cuts back to exactly
  // these.
  loggedColumns_ = columns_.size();
  if (leftOutCount_ > 0)
    message_ = std::to_string(leftOutCount_) + (leftOutCount_ == 1 ? " line" : " lines") +
               " left out: " + Where(leftOut_.front());
  return DataLogOk;
}

// row must be in [0, RowCount()) and column in [0, ColumnCount()). A single-precision value goes
// back through Rounded, so 0.1f reads as 0.1; NaN stays NaN.
double TDataLogReader::Value(int row, int column) const {
  const TValues& values = values_[static_cast<std::size_t>(column)];
  const auto at = static_cast<std::size_t>(row);
  if (values.Wide) return values.Double[at];
  const float value = values.Single[at];
  return std::isnan(value) ? kNaN : Rounded(value, values.Decimals);
}

int TDataLogReader::AddComputedColumn(TDataLogColumn column, std::vector<double> values) {
  // Padded with NaN, or cut, to exactly one value a row. The column is stored wide, so Value
  // returns it unrounded.
  values.resize(times_.size(), kNaN);
  columns_.push_back(std::move(column));
  TValues computed;
  computed.Double = std::move(values);
  computed.Decimals = columns_.back().Decimals;
  computed.Wide = true;
  values_.push_back(std::move(computed));
  return static_cast<int>(columns_.size()) - 1;
}

void TDataLogReader::RemoveComputedColumns() {
  // This works because computed columns are only ever appended after the loggedColumns_ logged
  // ones.
  columns_.resize(loggedColumns_);
  values_.resize(loggedColumns_);
}

void TDataLogReader::Clear() {
  columns_.clear();
  loggedColumns_ = 0;
  // Assigning a new vector rather than calling clear() also gives back the capacity that Reserve
  // took.
  times_ = std::vector<double>();
  values_.clear();
  markers_.clear();
  markerRows_.clear();
  leftOut_.clear();
  leftOutCount_ = 0;
  message_.clear();
  mapHash_.clear();
  sections_.clear();
  accelPump_.reset();
  mapField_ = kNoField;
  accelPumpField_ = kNoField;
  fieldCount_ = 0;
  channelField_.clear();
  markerField_ = kNoField;
}

// Field 0 must be the time header. A last field that is the map header, or that carries a map
// hash, becomes the map's field and gives no column. Among the other fields, the first marker
// header and the first field that ParseAccelPumpField accepts are set aside; each remaining field
// becomes a column. channelField_ records the field each column came from, so ReadRow skips the
// fields set aside.
TDataLogStatus TDataLogReader::ReadHeader(std::string_view line, std::size_t lineNumber) {
  const std::string where = "line " + std::to_string(lineNumber) + ", column ";
  if (!SplitQuoted(line, fields_))
    return Fail(DataLogMalformed, where + std::to_string(fields_.size()) + ": a quote is not closed");
  if (Trim(fields_.front()) != datalog::kTimeHeader)
    return Fail(DataLogMalformed,
                where + "1: the first column is not \"" + std::string(datalog::kTimeHeader) + "\"");
  fieldCount_ = fields_.size();
  if (fields_.size() > 1) {
    const std::string_view last = Trim(fields_.back());
    // Empty when the field does not parse as a hash; a bare map header still marks the field, but
    // without a hash.
    mapHash_ = datalog::ParseMapHashField(last);
    if (!mapHash_.empty() || last == datalog::kMapHeader) mapField_ = fields_.size() - 1;
  }
  const std::size_t end = mapField_ == kNoField ? fields_.size() : mapField_;
  for (std::size_t i = 1; i < end; ++i) {
    const std::string_view field = Trim(fields_[i]);
    // A second marker header is not taken as the marker field; it goes on to the checks below.
    if (field == datalog::kMarkerHeader && markerField_ == kNoField) {
      markerField_ = i;
      continue;
    }
    if (accelPumpField_ == kNoField) {
      if (std::optional<TDataLogAccelPump> pump = datalog::ParseAccelPumpField(field)) {
        accelPump_ = pump;
        accelPumpField_ = i;
        continue;
      }
    }
    // Checked before each push, so columns_ never exceeds kMaxColumns.
    if (columns_.size() == datalog::kMaxColumns)
      return Fail(DataLogTooLarge, "more than " + std::to_string(datalog::kMaxColumns) + " channels");
    columns_.push_back(datalog::ParseHeaderField(field));
    channelField_.push_back(i);
  }
  values_.resize(columns_.size());
  return DataLogOk;
}

void TDataLogReader::Reserve(std::size_t rows) {
  times_.reserve(rows);
  // Only Single is reserved; Double is reserved when a column widens, to Single's capacity.
  for (TValues& column : values_) column.Single.reserve(rows);
}

// Splits the line, checks the field count and the time, and parses every channel; only then does
// it store the values, the marker and the map section. times_ is pushed last, so times_.size() is
// the new row's index throughout.
TDataLogLineError TDataLogReader::ReadRow(std::string_view line, std::size_t lineNumber) {
  // Fields as views into the line, or into fields_ where a quote had to be
  // undone.
  std::vector<std::string_view>& fields = views_;
  fields.clear();
  // A line without quotes is split into views of `line` itself, with no copy; only quoted lines go
  // through fields_, which then stays unchanged while the views are in use.
  if (line.find('"') == std::string_view::npos) {
    for (std::size_t from = 0;;) {
      // find returns npos after the last comma, and min turns it into line.size(), which ends the
      // loop after the last field; "a,,b" gives a, an empty field and b.
      const std::size_t comma = std::min(line.find(',', from), line.size());
      fields.push_back(Trim(line.substr(from, comma - from)));
      if (comma == line.size()) break;
      from = comma + 1;
    }
  } else {
    const bool closed = SplitQuoted(line, fields_);
    if (!closed) return {lineNumber, fields_.size(), "a quote is not closed"};
    for (const std::string& field : fields_) fields.push_back(Trim(field));
  }
  // The column reported is the first field past the shorter count: 3 fields where the header has 5
  // gives column 4.
  if (fields.size() != fieldCount_)
    return {lineNumber, std::min(fields.size(), fieldCount_) + 1,
            std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
                " where the header has " + std::to_string(fieldCount_)};
  const std::optional<double> time = Number(fields[0]);
  if (!time) return {lineNumber, 1, "the time \"" + std::string(fields[0]) + "\" is not a number"};
  // Equal times are kept; a row is left out only when its time is earlier than the last stored
  // row's.
  if (!times_.empty() && *time < times_.back()) return {lineNumber, 1, "the time goes back"};
  // Read whole before anything is stored, so a left-out row leaves no
  // value behind.
  parsed_.resize(columns_.size());
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const std::string_view text = fields[channelField_[i]];
    // An empty field is no value: it becomes NaN and is stored with 0 decimals, so it never raises
    // the column's decimals.
    const std::optional<double> value = text.empty() ? kNaN : Number(text);
    // channelField_[i] + 1 is the field's place in the line, counted from 1, not the column's
    // index.
    if (!value)
      return {lineNumber, channelField_[i] + 1,
              columns_[i].Name + ": \"" + std::string(text) + "\" is not a number"};
    parsed_[i] = *value;
  }
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const std::string_view text = fields[channelField_[i]];
    Store(values_[i], parsed_[i], text.empty() ? 0 : DecimalsOf(text));
  }
  if (markerField_ != kNoField && !fields[markerField_].empty()) {
    markers_.push_back(datalog::ParseMarkerField(fields[markerField_], *time));
    // times_.size() before the push is this row's index.
    markerRows_.push_back(static_cast<int>(times_.size()));
  }
  const std::optional<std::string> mapChange =
      mapField_ == kNoField ? std::nullopt : datalog::ParseRowMapField(fields[mapField_]);
  // The first row always opens a section, under the row's own map change if it has one, else under
  // the header's hash, which may be empty.
  if (times_.empty()) {
    sections_.push_back({0, mapChange.value_or(mapHash_)});
  } else if (mapChange) {
    sections_.push_back({static_cast<int>(times_.size()), *mapChange});
  }
  times_.push_back(*time);
  return {};
}

// Keeps single precision while every value of the column comes back as
// written at the column's decimals; the first value that would not turns
// the column into double precision.
void TDataLogReader::Store(TValues& column, double value, int decimals) {
  // Converts each stored float through Rounded at the column's decimals as they stand, so the
  // values already stored read the same as before; the Single vector's memory is released.
  const auto widen = [&column] {
    column.Double.reserve(column.Single.capacity());
    for (const float single : column.Single)
      column.Double.push_back(std::isnan(single) ? kNaN : Rounded(single, column.Decimals));
    column.Single = std::vector<float>();
    column.Wide = true;
  };
  // With more decimals, every stored float must still round the same. 123456.7f is 123456.703125:
  // at 1 decimal it reads 123456.7, but at 3 it reads 123456.703, so the column widens.
  if (!column.Wide && decimals > column.Decimals) {
    const bool keeps = std::all_of(column.Single.begin(), column.Single.end(), [&](float single) {
      return std::isnan(single) || Rounded(single, decimals) == Rounded(single, column.Decimals);
    });
    if (!keeps) widen();
  }
  // A -1 from DecimalsOf never lowers the decimals.
  column.Decimals = std::max(column.Decimals, decimals);
  // A value stays single only if its float, rounded at the column's decimals, gives back the
  // parsed double exactly: 0.1 at 1 decimal does.
  if (!column.Wide && decimals >= 0 &&
      (std::isnan(value) || Rounded(static_cast<float>(value), column.Decimals) == value)) {
    column.Single.push_back(static_cast<float>(value));
    return;
  }
  // A wide column never goes back to single precision.
  if (!column.Wide) widen();
  column.Double.push_back(value);
}

void TDataLogReader::LeaveOut(TDataLogLineError error) {
  ++leftOutCount_;
  // Every left-out line is counted; only the first kMaxLineErrors keep their reason.
  if (leftOut_.size() < kMaxLineErrors) leftOut_.push_back(std::move(error));
}

int TDataLogReader::FindColumn(std::int64_t channelId) const { return datalog::FindColumn(columns_, channelId); }

int TDataLogReader::FindColumn(std::string_view name) const { return datalog::FindColumn(columns_, name); }

std::size_t TDataLogReader::MemoryUse() const {
  // Counts the capacity of times and values, not their size; markers, sections and names are not
  // counted.
  std::size_t bytes = times_.capacity() * sizeof(double);
  for (const TValues& column : values_)
    bytes += column.Single.capacity() * sizeof(float) + column.Double.capacity() * sizeof(double);
  return bytes;
}

TDataLogStatus TDataLogReader::Fail(TDataLogStatus status, const std::string& detail) {
  // Clear runs first, so the message set below is kept.
  Clear();
  message_ = DataLogStatusText(status) + ": " + detail;
  return status;
}
