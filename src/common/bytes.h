// Little-endian reading and writing of numbers in byte buffers.
//
// Every number that enters or leaves a buffer (HID reports, packets, module
// memory images, map and update files) goes through these helpers. Reads and
// writes are bounds-checked: a short read is an error, never a silent 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace bytes {

template <typename T>
concept Number = std::is_integral_v<T> || std::is_same_v<T, float> || std::is_same_v<T, double>;

// Reads a T stored little-endian at `offset`. Returns false (and leaves
// `value` untouched) when the buffer is too short.
template <Number T>
[[nodiscard]] bool Get(std::span<const std::uint8_t> buf, std::size_t offset, T& value) {
  if (offset > buf.size() || buf.size() - offset < sizeof(T)) return false;
  std::uint8_t tmp[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i) tmp[i] = buf[offset + i];
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    U u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) u = static_cast<U>(u | (static_cast<U>(tmp[i]) << (8 * i)));
    value = static_cast<T>(u);
  } else {
    using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    U u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) u |= static_cast<U>(tmp[i]) << (8 * i);
    std::memcpy(&value, &u, sizeof(T));
  }
  return true;
}

// Stores `value` little-endian at `offset`. Returns false (and writes
// nothing) when the buffer is too short.
template <Number T>
[[nodiscard]] bool Put(std::span<std::uint8_t> buf, std::size_t offset, T value) {
  if (offset > buf.size() || buf.size() - offset < sizeof(T)) return false;
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) buf[offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
  } else {
    using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    U u = 0;
    std::memcpy(&u, &value, sizeof(T));
    for (std::size_t i = 0; i < sizeof(T); ++i) buf[offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
  }
  return true;
}

// Reads an unsigned number `width` bytes wide (1 to 8), stored little-endian
// at `offset`, for fields whose width is known only at run time. Returns
// false (and leaves `value` untouched) for another width or a short buffer.
[[nodiscard]] inline bool GetUnsigned(std::span<const std::uint8_t> buf, std::size_t offset,
                                      std::size_t width, std::uint64_t& value) {
  if (width == 0 || width > sizeof value || offset > buf.size() || buf.size() - offset < width) return false;
  std::uint64_t u = 0;
  for (std::size_t i = 0; i < width; ++i) u |= static_cast<std::uint64_t>(buf[offset + i]) << (8 * i);
  value = u;
  return true;
}

// Stores the low `width` bytes (1 to 8) of `value` little-endian at `offset`.
// Returns false (and writes nothing) for another width or a short buffer.
[[nodiscard]] inline bool PutUnsigned(std::span<std::uint8_t> buf, std::size_t offset, std::size_t width,
                                      std::uint64_t value) {
  if (width == 0 || width > sizeof value || offset > buf.size() || buf.size() - offset < width) return false;
  for (std::size_t i = 0; i < width; ++i) buf[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  return true;
}

// Sequential reader over a borrowed buffer. The first short read sets the
// reader into a failed state; later reads fail too, so a caller may read a
// whole record and test `Ok()` once.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> buf) : buf_(buf) {}

  template <Number T>
  bool Read(T& value) {
    if (!ok_ || !Get(buf_, pos_, value)) return Fail();
    pos_ += sizeof(T);
    return true;
  }

  template <Number T>
  T Read() {
    T value{};
    Read(value);
    return value;
  }

  // Copies `n` bytes into `out` (resized to n).
  bool ReadBytes(std::size_t n, std::vector<std::uint8_t>& out) {
    if (!ok_ || Remaining() < n) return Fail();
    out.assign(buf_.begin() + static_cast<std::ptrdiff_t>(pos_), buf_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return true;
  }

  bool ReadBytes(std::span<std::uint8_t> out) {
    if (!ok_ || Remaining() < out.size()) return Fail();
    std::memcpy(out.data(), buf_.data() + pos_, out.size());
    pos_ += out.size();
    return true;
  }

  // Reads a fixed-size text field; the text ends at the first zero byte.
  bool ReadFixedString(std::size_t n, std::string& out) {
    if (!ok_ || Remaining() < n) return Fail();
    const char* p = reinterpret_cast<const char*>(buf_.data() + pos_);
    out.assign(p, strnlen(p, n));
    pos_ += n;
    return true;
  }

  bool Skip(std::size_t n) {
    if (!ok_ || Remaining() < n) return Fail();
    pos_ += n;
    return true;
  }

  bool Seek(std::size_t pos) {
    if (!ok_ || pos > buf_.size()) return Fail();
    pos_ = pos;
    return true;
  }

  [[nodiscard]] bool Ok() const { return ok_; }
  [[nodiscard]] std::size_t Position() const { return pos_; }
  [[nodiscard]] std::size_t Remaining() const { return buf_.size() - pos_; }
  [[nodiscard]] std::size_t Size() const { return buf_.size(); }

 private:
  bool Fail() {
    ok_ = false;
    return false;
  }

  std::span<const std::uint8_t> buf_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Appending writer into an owned, growing buffer.
class Writer {
 public:
  template <Number T>
  void Write(T value) {
    const std::size_t at = buf_.size();
    buf_.resize(at + sizeof(T));
    (void)Put(std::span<std::uint8_t>(buf_), at, value);
  }

  void WriteBytes(std::span<const std::uint8_t> data) { buf_.insert(buf_.end(), data.begin(), data.end()); }

  // Writes `text` into a field of `n` bytes, cut to n and padded with zeros.
  void WriteFixedString(const std::string& text, std::size_t n) {
    const std::size_t len = text.size() < n ? text.size() : n;
    buf_.insert(buf_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(len));
    buf_.insert(buf_.end(), n - len, 0);
  }

  void WriteZeros(std::size_t n) { buf_.insert(buf_.end(), n, 0); }

  [[nodiscard]] std::size_t Size() const { return buf_.size(); }
  [[nodiscard]] const std::vector<std::uint8_t>& Data() const { return buf_; }
  std::vector<std::uint8_t> Take() { return std::move(buf_); }

 private:
  std::vector<std::uint8_t> buf_;
};

}  // namespace bytes
