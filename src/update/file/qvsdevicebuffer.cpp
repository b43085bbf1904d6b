#include "update/file/qvsdevicebuffer.h"

void TQVSDeviceBuffer::SetSize(std::int32_t n) {
  if (n == Size) return;
  Image.assign(n > 0 ? static_cast<std::size_t>(n) : 0, 0);
  Size = n > 0 ? n : 0;
}

TQVSDeviceBuffer* TQVSDeviceBufferList::FindByType(std::uint8_t blockType) const {
  Lock();
  TQVSDeviceBuffer* found = nullptr;
  for (const auto& buffer : *this) {
    if (buffer->BlockType == blockType) {
      found = buffer.get();
      break;
    }
  }
  Unlock();
  return found;
}
