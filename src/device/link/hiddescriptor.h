// Report-descriptor parsing: the report lengths a HID device declares. Pure
// functions over the descriptor's bytes, apart from any I/O, so that the
// parser can be tested and fuzzed on its own.
#pragma once

#include <cstdint>
#include <span>

// The longest input and output report a HID report descriptor declares, in
// bytes with the report id byte, as the system's HID capabilities give them.
struct THIDReportLengths {
  int Input = 0;
  int Output = 0;
  bool Numbered = false;  // the device prefixes reports with a report id
};
// False for a descriptor that ends inside an item.
bool ParseHIDReportLengths(std::span<const std::uint8_t> descriptor, THIDReportLengths& lengths);
