// Safe file writing: a file is the old one or the whole new one, whatever
// fails; files are told apart by identity, not by spelling.
#include "common/safefile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::string kOld = "old contents";

Bytes Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class SafeFile : public testing::Test {
 protected:
  SafeFile() {
    fs::create_directories(folder_);
    std::ofstream(target_, std::ios::binary) << kOld;
  }
  ~SafeFile() override { fs::remove_all(folder_); }

  // Every name in the folder: a failed write leaves no temporary behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // A random suffix gives each fixture its own folder, so concurrent runs do not remove each
  // other's files.
  const fs::path folder_ = fs::temp_directory_path() / ("veltro-safefile-" + std::to_string(std::random_device{}()));
  const fs::path target_ = folder_ / "tune.lvm";
  std::string error_;
};

TEST_F(SafeFile, ReplacesTheWholeFileAndKeepsItsRights) {
  // Setting 0600 before the replace lets the check below show that the new file takes on the old
  // file's mode.
  fs::permissions(target_, fs::perms::owner_read | fs::perms::owner_write);
  const Bytes contents{1, 2, 3, 4, 5};
  ASSERT_TRUE(safefile::Replace(target_, contents, error_)) << error_;
  EXPECT_EQ(Contents(target_), contents);
  EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Names(), std::vector<std::string>{"tune.lvm"});

  // Replace also creates a target that did not exist before.
  ASSERT_TRUE(safefile::Replace(folder_ / "new.lvm", contents, error_)) << error_;
  EXPECT_EQ(Contents(folder_ / "new.lvm"), contents);
}

TEST_F(SafeFile, ALinkStaysALinkToTheReplacedFile) {
  // The link is relative and names tune.lvm. Replacing through it must write the file it points to
  // and leave the link itself in place.
  fs::create_symlink("tune.lvm", folder_ / "link.lvm");
  const Bytes contents{9, 8, 7};
  ASSERT_TRUE(safefile::Replace(folder_ / "link.lvm", contents, error_)) << error_;
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.lvm"));
  EXPECT_EQ(Contents(target_), contents);
}

// A write that fails part way (a full disk, here a file size limit), a
// writer that gives up, one that throws, a folder that does not exist:
// the old file stays and no temporary is left.
TEST_F(SafeFile, EveryFailureLeavesTheOldFile) {
  // This writer writes part of its output and then reports failure, since `&& false` makes it
  // return false whatever fputs gave.
  EXPECT_FALSE(safefile::Replace(target_, [](std::FILE* file) { return std::fputs("half", file) >= 0 && false; },
                                 error_));
  EXPECT_EQ(error_, "cannot write " + target_.string());
  EXPECT_THROW(safefile::Replace(
                   target_, [](std::FILE*) -> bool { throw std::runtime_error("writer failed"); }, error_),
               std::runtime_error);
  EXPECT_FALSE(safefile::Replace(folder_ / "missing" / "x.lvm", Bytes{1}, error_));
  EXPECT_NE(error_.find((folder_ / "missing").string()), std::string::npos) << error_;

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored so that going over the size limit makes the write fail with EFBIG instead
  // of ending the test process.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  // A 4096-byte cap against a 64 KiB write makes the write fail part way. The old limit and signal
  // handler are restored before any check, so later steps are not capped.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = safefile::Replace(target_, Bytes(64 * 1024, 0x5A), error_);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  EXPECT_NE(error_.find("File too large"), std::string::npos) << error_;

  EXPECT_EQ(Contents(target_), Bytes(kOld.begin(), kOld.end()));
  EXPECT_EQ(Names(), std::vector<std::string>{"tune.lvm"});
}

TEST_F(SafeFile, SameFileComparesIdentityNotSpelling) {
  fs::create_symlink(target_, folder_ / "link.lvm");
  fs::create_hard_link(target_, folder_ / "hard.lvm");
  std::ofstream(folder_ / "other.lvm") << "old contents";
  const fs::path here = fs::current_path();
  // The working folder changes so that bare and dotted relative names can be compared with
  // absolute ones. EXPECT does not return early, so the restore at the end always runs.
  fs::current_path(folder_);
  EXPECT_TRUE(safefile::SameFile("tune.lvm", target_));
  EXPECT_TRUE(safefile::SameFile("./tune.lvm", folder_ / ".." / folder_.filename() / "tune.lvm"));
  EXPECT_TRUE(safefile::SameFile("link.lvm", "tune.lvm"));
  EXPECT_TRUE(safefile::SameFile("hard.lvm", "tune.lvm"));
  EXPECT_FALSE(safefile::SameFile("other.lvm", "tune.lvm")) << "equal contents are not the same file";
  EXPECT_FALSE(safefile::SameFile("missing.lvm", "tune.lvm"));
  // A missing file is not the same as itself, even under the same spelling.
  EXPECT_FALSE(safefile::SameFile("missing.lvm", "missing.lvm"));
  fs::current_path(here);
}

// A file the program reads is never replaced while it reads it, however
// the target is spelt; once let go, it may be.
TEST_F(SafeFile, AnInputIsNotWrittenOverHoweverItIsSpelt) {
  fs::create_symlink(target_, folder_ / "link.lvm");
  fs::create_hard_link(target_, folder_ / "hard.lvm");
  fs::create_directories(folder_ / "sub");
  const Bytes contents{1, 2, 3};
  {
    // While `input` lives, the target is marked as being read, and "the input map" is the name
    // used in the refusal message. Leaving the scope lets it go.
    const safefile::InputFile input(target_, "the input map");
    const fs::path here = fs::current_path();
    // Working from `sub` makes "../tune.lvm" a relative spelling of the target.
    fs::current_path(folder_ / "sub");
    for (const fs::path& spelling : {fs::path("../tune.lvm"), folder_ / "link.lvm", folder_ / "hard.lvm",
                                     folder_ / "sub" / ".." / "tune.lvm"}) {
      // Every spelling is refused: a relative path, a symlink, a hard link and a path through
      // "..".
      EXPECT_FALSE(safefile::Replace(spelling, contents, error_)) << spelling;
      EXPECT_EQ(error_, spelling.string() + " is the input map; write to another file");
    }
    fs::current_path(here);
    EXPECT_TRUE(safefile::Replace(folder_ / "other.lvm", contents, error_)) << error_;
  }
  EXPECT_EQ(Contents(target_), Bytes(kOld.begin(), kOld.end()));
  EXPECT_TRUE(safefile::Replace(target_, contents, error_)) << error_;
  EXPECT_EQ(Contents(target_), contents);
}

// A folder or a pipe is neither replaced nor waited on when read.
TEST_F(SafeFile, OnlyRegularFilesAreReadOrReplaced) {
  const fs::path pipe = folder_ / "pipe";
  // Opening a FIFO for reading would block until a writer appears. The checks show that Replace
  // and OpenForReading refuse it without waiting.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const fs::path& other : {pipe, folder_ / "sub"}) {
    // The folder is created inside the loop, so it exists by the time it is the case under test.
    fs::create_directories(folder_ / "sub");
    EXPECT_FALSE(safefile::Replace(other, Bytes{1}, error_)) << other;
    EXPECT_NE(error_.find("is not a regular file"), std::string::npos) << error_;
    EXPECT_EQ(safefile::OpenForReading(other, error_), nullptr) << other;
    EXPECT_EQ(error_, "not a regular file");
  }
  // The pipe is still a FIFO, so the refused Replace left it untouched.
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_EQ(safefile::OpenForReading(folder_ / "missing", error_), nullptr);
  EXPECT_NE(error_.find("No such file"), std::string::npos) << error_;
  std::FILE* file = safefile::OpenForReading(target_, error_);
  ASSERT_NE(file, nullptr) << error_;
  char text[32] = {};
  // fread returns only the 12 bytes of "old contents", although the buffer holds 32.
  EXPECT_EQ(std::fread(text, 1, sizeof text, file), kOld.size());
  std::fclose(file);
  EXPECT_EQ(std::string(text), kOld);
}

TEST_F(SafeFile, TemporariesOfEndedWritersAreAbandoned) {
  const std::string self = std::to_string(getpid());
  // Temporaries are hidden names of the form ".<target>.<pid>-<n>.tmp". One carrying this
  // process's own pid is still being written, so it is not abandoned.
  EXPECT_FALSE(safefile::IsAbandonedTemporary(folder_ / (".tune.lvm." + self + "-12.tmp"))) << "still writing";
  EXPECT_TRUE(safefile::IsAbandonedTemporary(folder_ / ".tune.lvm.2147483646-12.tmp"));
  // Without the dash, no writer is named, so the temporary counts as abandoned.
  EXPECT_TRUE(safefile::IsAbandonedTemporary(folder_ / ".tune.lvm.123456.0.tmp")) << "no writer named";
  EXPECT_FALSE(safefile::IsAbandonedTemporary(folder_ / "tune.lvm.1-2.tmp")) << "not hidden";
  EXPECT_FALSE(safefile::IsAbandonedTemporary(folder_ / ".tune.lvm"));
}

TEST_F(SafeFile, LengthComesFromTheFileSystem) {
  const fs::path sparse = folder_ / "sparse.bin";
  std::ofstream(sparse).close();
  // A 1 GiB (1073741824 bytes) sparse file: the length must be the size reported by the file
  // system, not what was written.
  fs::resize_file(sparse, 1ull << 30);
  std::uint64_t length = 0;
  ASSERT_TRUE(safefile::FileLength(sparse, length));
  EXPECT_EQ(length, 1ull << 30);
  EXPECT_FALSE(safefile::FileLength(folder_, length)) << "a folder has no file length";
  EXPECT_FALSE(safefile::FileLength(folder_ / "missing", length));
  // 16 << 20 is 16777216, shown as "16 MiB"; 344064 is 336 × 1024, shown as "336 KiB"; 300 stays
  // in bytes.
  EXPECT_EQ(safefile::SizeText(16ull << 20), "16 MiB");
  EXPECT_EQ(safefile::SizeText(344064), "336 KiB");
  EXPECT_EQ(safefile::SizeText(300), "300 bytes");
}

}  // namespace
