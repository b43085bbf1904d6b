// Report descriptors come from the device: any bytes must parse or fail
// cleanly, and the lengths stay within what a report buffer can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "device/link/hiddescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  THIDReportLengths lengths;
  if (ParseHIDReportLengths(std::span<const std::uint8_t>(data, size), lengths)) {
    if (lengths.Input < 0 || lengths.Input > 65536 || lengths.Output < 0 || lengths.Output > 65536) std::abort();
  }
  return 0;
}
