/*
 * Builds the message shown when an image exceeds the firmware area, giving both sizes in bytes.
 */
#include "update/file/firmwarearea.h"

namespace firmwarearea {

std::string TooLargeText(std::uint64_t size) {
  return "the firmware image is " + std::to_string(size) + " bytes; the module's firmware area holds " +
         std::to_string(Size) + " bytes";
}

}  // namespace firmwarearea
