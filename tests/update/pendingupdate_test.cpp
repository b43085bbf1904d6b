// The record a failed update leaves for the next run: read back as written,
// and anything else in its place read as no record at all.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tempfiles.h"
#include "update/apply/pendingupdate.h"

namespace {

using pendingupdate::TPendingUpdate;

TEST(PendingUpdateTest, ReadsBackWhatWasWrittenAndIsGoneWhenCleared) {
  TempFolder folder;
  const std::string kept = folder.File("Backups");
  const TPendingUpdate written{"00112233AABBCCDD", "/maps/update 1.lvu", "LFC000123", {7}, {8}, {}, true, {10, 31}};
  ASSERT_TRUE(pendingupdate::Save(kept, written));
  const std::optional<TPendingUpdate> read = pendingupdate::Load(kept);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->FileDigest, written.FileDigest);
  EXPECT_EQ(read->FilePath, written.FilePath);
  EXPECT_EQ(read->Serial, written.Serial);
  EXPECT_EQ(read->FlashWritten, written.FlashWritten);
  EXPECT_EQ(read->FlashKept, written.FlashKept);
  EXPECT_TRUE(read->FlashPending.empty());
  EXPECT_TRUE(read->DataPending);
  EXPECT_EQ(read->DataWritten, written.DataWritten);

  pendingupdate::Clear(kept);
  EXPECT_FALSE(pendingupdate::Load(kept));
  // A path that would break the record's lines is not written.
  EXPECT_FALSE(pendingupdate::Save(kept, {"00", "a\nflash-written=7", "", {}, {}, {}, true, {}}));
}

TEST(PendingUpdateTest, ADamagedRecordIsNoRecord) {
  const std::string good = "file-digest=0011\nfile=u.lvu\nserial=S\nflash-written=7\ndata=pending\n";
  const std::string cases[] = {
      "",
      "file-digest=0011\nflash-written=7\n",               // no data line
      "file=u.lvu\ndata=pending\n",                        // no digest
      "file-digest=0011\nflash-written=9\ndata=pending\n",  // not a configuration sector
      "file-digest=0011\ndata-written=7,,8\ndata=pending\n",
      "file-digest=0011\ndata=maybe\n",
      "file-digest=0011\nno equals sign\ndata=pending\n",
      good + std::string(5000, '#'),  // larger than any record
  };
  TempFolder folder;
  for (const std::string& text : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    std::ofstream(folder.File(pendingupdate::FileName), std::ios::binary | std::ios::trunc) << text;
    EXPECT_FALSE(pendingupdate::Load(folder.File("")));
  }
  std::ofstream(folder.File(pendingupdate::FileName), std::ios::binary | std::ios::trunc) << good;
  EXPECT_TRUE(pendingupdate::Load(folder.File("")));
}

TEST(PendingUpdateTest, DigestTellsFilesApart) {
  TempFolder folder;
  const std::string a = folder.Write("a.lvu", {1, 2, 3});
  const std::string b = folder.Write("b.lvu", {1, 2, 4});
  EXPECT_EQ(pendingupdate::Digest(a).size(), 16u);
  EXPECT_EQ(pendingupdate::Digest(a), pendingupdate::Digest(folder.Write("a2.lvu", {1, 2, 3})));
  EXPECT_NE(pendingupdate::Digest(a), pendingupdate::Digest(b));
  EXPECT_EQ(pendingupdate::Digest(folder.File("absent.lvu")), "");
}

}  // namespace
