// The module's error log: record decoding, code words, the description table.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "device/errors/do5errorcode.h"

namespace {

// Lays out a record in the form AddFromRecord reads here: a 4-byte count, then one 8-byte entry
// per pair holding the code word and then the time, each copied in host byte order; bytes after
// the last entry stay zero.
std::array<std::uint8_t, kErrorRecordSize> Record(std::uint32_t count,
                                                  std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> entries) {
  std::array<std::uint8_t, kErrorRecordSize> record{};
  std::memcpy(record.data(), &count, 4);
  std::size_t offset = 4;
  for (const auto& [word, time] : entries) {
    std::memcpy(record.data() + offset, &word, 4);
    std::memcpy(record.data() + offset + 4, &time, 4);
    offset += 8;
  }
  return record;
}

// The list gives the record's entries in reverse, so Get(0) is the last one written. The code
// word's top two bits pick the severity and its low bits the code: 0x80000005 gives code 5, High,
// and 0x00000001 gives code 1, Low.
TEST(ErrorCodeList, EntriesComeLastFirst) {
  TZR5ErrorCodeList list;
  list.AddFromRecord(Record(2, {{0x80000005, 12345}, {0x00000001, 500}}));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(0)->Code(), 1);
  EXPECT_EQ(list.Get(0)->Timestamp(), 500u);
  EXPECT_EQ(list.Get(0)->Description().English(), "Read Only Flash - Invalid Table");
  EXPECT_EQ(list.Get(0)->SeverityText().English(), "Low");
  EXPECT_EQ(list.Get(1)->Code(), 5);
  EXPECT_EQ(list.Get(1)->Timestamp(), 12345u);
  EXPECT_EQ(list.Get(1)->Description().English(), "System Configuration - Invalid Num Cylinders");
  EXPECT_EQ(list.Get(1)->SeverityText().English(), "High");
}

// A count of 0xFFFFFFFF still yields only the five entries written, newest first. A record one
// byte short of kErrorRecordSize adds nothing at all.
TEST(ErrorCodeList, CountIsBoundedByTheRecord) {
  TZR5ErrorCodeList list;
  list.AddFromRecord(Record(0, {}));
  EXPECT_EQ(list.Count(), 0);
  list.AddFromRecord(Record(0xFFFFFFFF, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}));
  ASSERT_EQ(list.Count(), 5);
  EXPECT_EQ(list.Get(0)->Code(), 5);
  EXPECT_EQ(list.Get(4)->Code(), 1);
  list.Clear();
  const auto full = Record(2, {{1, 1}, {2, 2}});
  list.AddFromRecord(std::span(full).first(kErrorRecordSize - 1));
  EXPECT_EQ(list.Count(), 0);
}

TEST(ErrorCode, CodeWordFields) {
  struct Case {
    std::uint32_t word;
    int code;
    const char* description;
    const char* severity;
  };
  const Case cases[] = {
      {0xC0000D4C, 3404, "EX Configuration - Invalid Address", "Fatal"},
      {0x48000001, 1, "Read Only Flash - Invalid Table", "Medium"},
      {0x00000000, 0, "???", "Low"},
      {0x80000099, 153, "???", "High"},
      {0x0000009A, 154, "???", "Low"},
      {0x000008FF, 2303, "VR Module - Signal Unsync'd", "Low"},
      {0x0000009B, 155, "Launch Control Configuration - Invalid Address", "Low"},
      {0x00000136, 310, "Table Module - Invalid Header Cache Pointer", "Low"},
      {0x00000137, 311, "???", "Low"},
  };
  for (const auto& c : cases) {
    const TZR5ErrorCode code(c.word, 0);
    EXPECT_EQ(code.Code(), c.code) << std::hex << c.word;
    EXPECT_EQ(code.Description().English(), c.description) << std::hex << c.word;
    EXPECT_EQ(code.SeverityText().English(), c.severity) << std::hex << c.word;
  }
}

TEST(ErrorCode, TableCoversItsElevenGroups) {
  const std::pair<int, int> groups[] = {{1, 152},     {155, 174},   {304, 310},   {2303, 2303},
                                        {3000, 3003}, {3050, 3052}, {3100, 3103}, {3150, 3151},
                                        {3200, 3204}, {3250, 3255}, {3400, 3404}};
  int known = 0;
  for (int code = -1; code <= 4000; ++code) {
    bool inGroup = false;
    for (const auto& [first, last] : groups) inGroup |= code >= first && code <= last;
    const bool described = std::string(ErrorCodeDescription(code)) != "???";
    EXPECT_EQ(described, inGroup) << code;
    known += described;
  }
  EXPECT_EQ(known, 209);
}

}  // namespace
