/*
 * Wraps a read-only binary file stream; ReadDecoded passes full reads through the owned
 * TDataEncoder, whose state only those reads move. The mode argument is not consulted.
 */
#include "update/file/encodedfile.h"

TEncodedFile::TEncodedFile(const std::string& path, Mode)
    : Encoder(std::make_unique<TDataEncoder>()), file_(path, std::ios::in | std::ios::binary) {}

std::size_t TEncodedFile::Read(std::span<std::uint8_t> buffer) {
  if (!IsOpen() || buffer.empty()) return 0;
  file_.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
  const auto count = static_cast<std::size_t>(file_.gcount());
  file_.clear();  // a short read at the end is reported by the count, not by the stream's state
  return count;
}

bool TEncodedFile::Seek(std::uint64_t position) {
  if (!IsOpen()) return false;
  // Clears an end-of-file or failure flag left by an earlier read, which would otherwise make
  // seekg fail.
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(position));
  return static_cast<bool>(file_);
}

std::uint64_t TEncodedFile::Size() {
  if (!IsOpen()) return 0;
  const std::streampos here = file_.tellg();
  file_.seekg(0, std::ios::end);
  const std::streampos end = file_.tellg();
  file_.seekg(here);
  // tellg reports -1 when the stream has failed; that is returned as 0.
  return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

std::size_t TEncodedFile::ReadDecoded(std::span<std::uint8_t> buffer) {
  const std::size_t count = Read(buffer);
  if (count == buffer.size()) Encoder->Decode(buffer);
  return count;
}
