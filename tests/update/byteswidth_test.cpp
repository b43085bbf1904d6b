// Numbers whose width is known only at run time, as configuration items are.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "common/bytes.h"

namespace {

TEST(BytesWidthTest, ReadsAndWritesEachWidthLittleEndianWithinBounds) {
  const std::array<std::uint8_t, 9> buf{0xAA, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
  struct Case {
    std::size_t offset, width;
    std::uint64_t value;
  };
  const Case cases[] = {
      {1, 1, 0x01}, {1, 2, 0x0201}, {1, 3, 0x030201}, {1, 4, 0x04030201}, {1, 8, 0x8807060504030201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    std::uint64_t value = 0;
    ASSERT_TRUE(bytes::GetUnsigned(buf, c.offset, c.width, value));
    EXPECT_EQ(value, c.value);
    // Bits above the width are not stored, and the bytes around the field stay.
    const std::uint64_t noisy = c.width < 8 ? value | (~std::uint64_t{0} << (8 * c.width)) : value;
    std::vector<std::uint8_t> out(buf.size() + 1, 0xEE);
    ASSERT_TRUE(bytes::PutUnsigned(out, c.offset, c.width, noisy));
    std::vector<std::uint8_t> expected(out.size(), 0xEE);
    std::copy_n(buf.begin() + static_cast<std::ptrdiff_t>(c.offset), c.width,
                expected.begin() + static_cast<std::ptrdiff_t>(c.offset));
    EXPECT_EQ(out, expected);
  }

  // A short buffer or a width outside 1 to 8 fails and touches nothing.
  std::uint64_t value = 7;
  EXPECT_FALSE(bytes::GetUnsigned(buf, 6, 4, value));
  EXPECT_FALSE(bytes::GetUnsigned(buf, 10, 1, value));
  EXPECT_FALSE(bytes::GetUnsigned(buf, 0, 0, value));
  EXPECT_FALSE(bytes::GetUnsigned(buf, 0, 9, value));
  EXPECT_EQ(value, 7u);
  std::vector<std::uint8_t> out(4, 0xEE);
  EXPECT_FALSE(bytes::PutUnsigned(out, 2, 4, 0));
  EXPECT_FALSE(bytes::PutUnsigned(out, 0, 9, 0));
  EXPECT_EQ(out, std::vector<std::uint8_t>(4, 0xEE));
}

}  // namespace
