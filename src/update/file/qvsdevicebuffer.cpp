/*
 * Resizes a block's image, wiping its contents, and finds a group's buffer by block type.
 */
#include "update/file/qvsdevicebuffer.h"

void TQVSDeviceBuffer::SetSize(std::int32_t n) {
  if (n == Size) return;
  // A negative n gives an empty image and a Size of 0.
  Image.assign(n > 0 ? static_cast<std::size_t>(n) : 0, 0);
  Size = n > 0 ? n : 0;
}

TQVSDeviceBuffer* TQVSDeviceBufferList::FindByType(std::uint8_t blockType) const {
  return FindFirst([blockType](const TQVSDeviceBuffer& buffer) { return buffer.BlockType == blockType; });
}
