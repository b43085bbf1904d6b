// A whole map as the bytes a history revision keeps, and back.
//
// A map file holds one map position, numbered 1, so a map of several
// positions is kept as one map file per position, each written by the map
// file writer as its only position and read back by the map file reader:
//
//   offset 0   4 bytes  "VHMI"
//          4   u32      layout version, 1
//          8   u32      number of positions, n (1 to 64)
//         12   n times: i32 position number (0 to 63), u32 length L,
//                       L bytes of a map file holding that position as 1
//
// All numbers little-endian. Positions are in ascending order and each
// position's headers keep their order, so one map gives the same bytes
// however its positions' headers were interleaved; equal bytes are equal
// content. The bytes say nothing of where the map came from (its source
// and file name are not kept).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class TZRMap;

class TRevisionImage {
 public:
  // Bytes of a map that has at least one position and that map files can
  // describe position by position; false with a phrase in `error` otherwise.
  static bool Encode(const TZRMap& map, std::vector<std::uint8_t>& image, std::string& error);
  // The map the bytes describe, with source ZRSourceNew; null with a
  // phrase in `error` for bytes that are not such an image (damaged or
  // hostile bytes never make it read beyond them or allocate without
  // bound).
  static std::unique_ptr<TZRMap> Decode(std::span<const std::uint8_t> image, std::string& error);
};
