// veltroctl pack builds what the reader reads back, plain and scrambled, and
// refuses descriptions it cannot honour with a one-line reason; veltroctl
// update runs an update on a simulated module, tells by its exit status
// whether it completed, and says where it kept an erased sector's image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/bytes.h"
#include "simbus.h"
#include "tempfiles.h"
#include "update/file/qvufile.h"
#include "update/file/qvufilewriter.h"
#include "veltroctlrun.h"

namespace {

// The whole file as bytes; a file that cannot be opened reads as empty.
std::vector<std::uint8_t> Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Each test gets its own temporary folder for descriptions, images and outputs.
class PackCommandTest : public ::testing::Test {
 protected:
  // Runs "veltroctl pack" on `json`; returns the exit status, stderr in `errors`.
  int Pack(const std::string& json, const std::string& out, std::string& errors) {
    const std::string description = folder.File("description.json");
    // The temporary stream is flushed and closed at the end of this statement, before veltroctl
    // reads the file; each call overwrites the previous description.
    std::ofstream(description) << json;
    std::string ignored;
    // Paths are single-quoted for the shell that runs the command; standard output is dropped.
    return RunVeltroctl(folder, "pack '" + description + "' '" + out + "'", ignored, errors);
  }

  TempFolder folder;
};

TEST_F(PackCommandTest, ReaderReadsWhatPackWrote) {
  std::vector<std::uint8_t> image(5000);
  // Bytes that change from one to the next, so a shifted, truncated or still scrambled image does
  // not compare equal.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  folder.Write("firmware.bin", image);
  // Three runs: plain, scrambled with no seeds given, and scrambled with the given seeds.
  for (const char* scrambling : {"\"scrambled\": false", "\"scrambled\": true", "\"seeds\": [1, 2, 3, 4]"}) {
    SCOPED_TRACE(scrambling);
    const std::string json = std::string("{ \"format\": 3, ") + scrambling + R"(,
      "bootParameter": 7, "firmwareVersion": 66571, "image": "firmware.bin",
      "filter": {"kinds": [6, 7], "serialNumbers": ["lfc000123"], "modelNumbers": ["ABCDEFGHIJKLMNOP"], "mapTypes": [2]},
      "setupRecords": [
        {"name": "Cylinders", "filter": {"kinds": [6]}, "sections": [
          {"action": "Modify", "block": "System", "item": "Num Cylinders", "operator": "=", "operand": 4},
          {"action": "modify", "block": 28, "item": "Minimum Base Target", "operator": "Subtract [-=]", "operand": -3},
          {"action": "Delete", "block": "J1850"}]},
        {"name": "Global trim", "sections": [{"action": 1, "block": "Global Trim"}]}]})";
    const std::string out = folder.File("out.lvu");
    std::string errors;
    // pack must succeed; its stderr is shown if it does not.
    ASSERT_EQ(Pack(json, out, errors), 0) << errors;

    TQVUFile file;
    ASSERT_TRUE(file.Load(out)) << file.ErrorText();
    // The scrambled flag and explicit seeds both give a scrambled body.
    EXPECT_EQ(file.HasScrambledBody(), std::string(scrambling) != "\"scrambled\": false");
    EXPECT_EQ(file.Format, 3u);
    EXPECT_EQ(file.BootParameter, 7u);
    EXPECT_EQ(file.FirmwareVersion, 66571u);
    EXPECT_EQ(file.Image, image);
    // Kinds 6 and 7 come back as a test value and a mask, not as a list.
    EXPECT_EQ(file.Filter.KindTest, 1);
    EXPECT_EQ(file.Filter.KindMask, 0x18);
    EXPECT_EQ(file.Filter.SerialNumbers, std::vector<std::string>{"lfc000123"});
    EXPECT_EQ(file.Filter.ModelNumbers, std::vector<std::string>{"ABCDEFGHIJKLMNOP"});
    EXPECT_EQ(file.Filter.MapTypes, std::vector<std::int32_t>{2});
    ASSERT_EQ(file.SetupFiles.Count(), 2u);
    const TQVSFile& first = *file.SetupFiles.Get(0);
    EXPECT_EQ(first.Name, "Cylinders");
    ASSERT_EQ(first.Sections.Count(), 3u);
    // The second section names its block by the number 28 and spells its action in lower case; it
    // reads back as action 2 on block "O2", with "Minimum Base Target" as item 34, "Subtract [-=]"
    // as operator 3 and the operand still negative.
    const TQVSFileSection& o2 = *first.Sections.Get(1);
    EXPECT_EQ(o2.Action(), 2);
    EXPECT_EQ(o2.BlockName(), "O2");
    EXPECT_EQ(o2.ItemNumber(), 34);
    EXPECT_EQ(o2.Operator(), 3);
    EXPECT_EQ(o2.Operand(), -3);
    // The Delete section keeps only its block; "J1850" is stored as type 12.
    EXPECT_EQ(first.Sections.Get(2)->BlockType(), 12);
    const TQVSFile& second = *file.SetupFiles.Get(1);
    // A record with no filter gets KindTest 0; its action was given as the number 1.
    EXPECT_EQ(second.Filter.KindTest, 0);
    EXPECT_EQ(second.Sections.Get(0)->BlockName(), "Global Trim");
  }
}

TEST_F(PackCommandTest, RefusesDescriptionsItCannotHonour) {
  struct Case {
    const char* json;
    const char* reason;
  };
  // Each reason names the key path at fault and need only appear somewhere in the one line of
  // stderr.
  const Case cases[] = {
      {"{\"formatt\": 3}", "formatt: unknown key"},
      {"{\"format\": 1}", "format: must be 2 or 3"},
      {"{\"image\": \"missing.bin\"}", "image: cannot read"},
      // Cut at the NUL, the name would be huge.bin's.
      {"{\"image\": \"huge.bin\\u0000.txt\"}", "image: the file name holds a control character"},
      {"{\"image\": \"huge\\n.bin\"}", "image: the file name holds a control character"},
      {"{\"image\": \"huge.bin\"}",
       "image: the firmware image is 344065 bytes; the module's firmware area holds 344064 bytes"},
      {"{\"filter\": {\"kinds\": [4]}}", "filter.kinds: kind 4 cannot be named in a filter"},
      {"{\"filter\": {\"serialNumbers\": [\"12345678901234567\"]}}",
       "filter.serialNumbers: entries must be texts"},
      {"{\"setupRecords\": [{\"sections\": [{\"action\": \"Modify\", \"block\": \"System\", \"item\": \"Num "
       "Cylinders\", "
       "\"operator\": \"=\"}]}]}",
       "setupRecords[0].sections[0].operand: is missing"},
      {"{\"setupRecords\": [{\"sections\": [{\"action\": \"Modify\", \"block\": \"Quick Shift\", \"item\": "
       "6, "
       "\"operator\": \"=\", \"operand\": 1}]}]}",
       "setupRecords[0].sections[0].item: Quick Shift has no item 6"},
      {"{\"setupRecords\": [{\"sections\": [{\"action\": \"Delete\", \"block\": \"J1850\", \"operand\": "
       "1}]}]}",
       "setupRecords[0].sections[0].operand: is only used by Modify"},
      {"{\"scrambled\": true, \"seeds\": [1, 2, 3, 4]}", "seeds: give either"},
      {"[1, 2]", "the description must be a JSON object"},
      {"{", "not JSON"},
  };
  // 0x54001 is 344065 bytes, one more than the 344064 the message reports; the NUL case names this
  // file too, so the file exists if the name is cut there.
  folder.Write("huge.bin", std::vector<std::uint8_t>(0x54001, 0x5A));  // one byte more than sectors 12 to 25
  for (const Case& c : cases) {
    std::string errors;
    EXPECT_EQ(Pack(c.json, folder.File("bad.lvu"), errors), 1) << c.json;
    EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
    // Every message starts with the command name and the description's path.
    EXPECT_TRUE(errors.starts_with("veltroctl pack: " + folder.File("description.json") + ": ")) << errors;
    // Exactly one newline, so the whole complaint is a single line.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

// pack never destroys a file: not its own description or image given as
// the output (however spelt), not an existing update file when the disk
// fills up; and it refuses huge inputs from their length alone.
TEST_F(PackCommandTest, NeverDestroysItsInputsOrTheFileItReplaces) {
  const std::string description = folder.File("description.json");
  std::ofstream(description) << R"({"image": "firmware.bin"})";
  const std::vector<std::uint8_t> image(20000, 0x5A);
  const std::string firmware = folder.Write("firmware.bin", image);
  // A symlink and a "./" spelling reach the description by other paths; each must still be
  // recognised as the description.
  std::filesystem::create_symlink(description, folder.File("link.json"));
  const std::string json = R"({"image": "firmware.bin"})";

  std::string out, errors;
  for (const std::string& target : {description, folder.File("link.json"), folder.File("./description.json")}) {
    EXPECT_EQ(RunVeltroctl(folder, "pack '" + description + "' '" + target + "'", out, errors), 1) << target;
    EXPECT_NE(errors.find("is the description"), std::string::npos) << errors;
  }
  // Writing the output over the firmware image is refused in the same way.
  EXPECT_EQ(RunVeltroctl(folder, "pack '" + description + "' '" + firmware + "'", out, errors), 1);
  EXPECT_NE(errors.find("is the firmware image"), std::string::npos) << errors;
  // Neither refused run may have changed the description or the image.
  std::stringstream kept;
  kept << std::ifstream(description).rdbuf();
  EXPECT_EQ(kept.str(), json);
  EXPECT_EQ(Contents(firmware), image);

  // A file system that takes no more than 8 KiB of the new file.
  const std::string good = folder.File("good.lvu");
  // A first, successful pack gives the update file that the limited run must leave as it is.
  ASSERT_EQ(RunVeltroctl(folder, "pack '" + description + "' '" + good + "'", out, errors), 0) << errors;
  const std::vector<std::uint8_t> before = Contents(good);
  // A changed description, so a rewritten good.lvu, in part or in whole, would differ from before.
  std::ofstream(description) << R"({"image": "firmware.bin", "firmwareVersion": 2})";
  // Ignoring SIGXFSZ turns the size limit into a failing write rather than a killed process;
  // ulimit -f 16 caps every file the shell's children write well below the file a 20000-byte image
  // makes, and stderr goes to full.txt.
  const std::string limited = "trap '' XFSZ; ulimit -f 16; '" + std::string(VELTROCTL_PATH) + "' pack '" +
                              description + "' '" + good + "' 2>'" + folder.File("full.txt") + "'";
  const int status = std::system(limited.c_str());
  // Only a normal exit with status 1 passes; a death by signal counts as -1.
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
  EXPECT_EQ(Contents(good), before);
  // No file ending in .tmp may be left in the output's folder.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(good).parent_path()))
    EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();

  // Growing the image to 1 GiB only sets its length; pack must refuse it from the length, and the
  // message quotes 1073741824 bytes.
  std::filesystem::resize_file(firmware, 1ull << 30);
  EXPECT_EQ(RunVeltroctl(folder, "pack '" + description + "' '" + folder.File("big.lvu") + "'", out, errors), 1);
  EXPECT_NE(errors.find("the firmware image is 1073741824 bytes; the module's firmware area holds 344064 bytes"),
            std::string::npos)
      << errors;
  // The description is grown the same way, far past its 16 MiB limit.
  std::filesystem::resize_file(description, 1ull << 30);
  EXPECT_EQ(RunVeltroctl(folder, "pack '" + description + "' '" + folder.File("big.lvu") + "'", out, errors), 1);
  EXPECT_NE(errors.find("the file is 1073741824 bytes; a description is at most 16 MiB"), std::string::npos)
      << errors;
  // Neither refusal created the output file.
  EXPECT_FALSE(std::filesystem::exists(folder.File("big.lvu")));
}

TEST(UpdateCommandTest, ExitsWithZeroOnlyForACompletedUpdate) {
  TempFolder folder;
  // A simulated bus in a temporary folder with one module on default options.
  auto bus = vsim::SimBus::CreateTemporary();
  vsim::SimModule& module = bus->AddModule({});
  const std::string busOption = " --bus '" + bus->Folder() + "'";

  TQVUFileDescription d;
  // Non-zero seeds, so this file's body is scrambled.
  d.Seeds = {0, 0, 9, 9};
  d.SetupFiles.resize(1);
  d.SetupFiles[0].Sections = {{2, 10, 4, 1, 321}};  // TPS "Sample Rate" = 321
  std::string error;
  const std::string path = folder.File("data.lvu");
  ASSERT_TRUE(TQVUFileWriter::Save(d, path, error)) << error;
  std::string out, errors;
  ASSERT_EQ(RunVeltroctl(folder, "update '" + path + "'" + busOption, out, errors), 0) << errors;
  // Progress lines are numbered per file, the first starting "1:\t[".
  EXPECT_NE(out.find("1:\t["), std::string::npos) << out;
  EXPECT_NE(out.find("]  File Load Completed Successfully\n"), std::string::npos) << out;
  std::uint32_t tps = 0;
  // The data directory at 0x6800 holds block type 10's address in its word at offset 8, as the
  // directory packer lays it out.
  ASSERT_TRUE(bytes::Get(std::span<const std::uint8_t>(module.ReadData(0x6800 + 8, 4)), 0, tps));
  // The item lies 6 bytes into that block; 321 is 0x141, stored little-endian as 0x41 then 0x01.
  EXPECT_EQ(module.ReadData(tps + 6, 2), (std::vector<std::uint8_t>{321 & 0xFF, 321 >> 8}));

  // A module that stops answering cannot be switched to its boot application.
  TQVUFileDescription firmware;
  firmware.FirmwareVersion = 66571;
  firmware.Image.assign(100, 0x5A);
  const std::string firmwarePath = folder.File("firmware.lvu");
  ASSERT_TRUE(TQVUFileWriter::Save(firmware, firmwarePath, error)) << error;
  // A silent module, so the switch to its boot application gets no answer.
  module.SetFaults({.silent = true});
  EXPECT_EQ(RunVeltroctl(folder, "update '" + firmwarePath + "'" + busOption, out, errors), 1);
  EXPECT_NE(out.find("]  Error Loading File\n"), std::string::npos) << out;
  module.SetFaults({});

  // A configuration sector that cannot be written again after its erase
  // keeps the module in its boot application, and its image in a file.
  TQVUFileDescription flash;
  flash.SetupFiles.resize(1);
  // "System" is one of the blocks the flash directory at 0x7000 lists, so this update erases and
  // rewrites that sector.
  flash.SetupFiles[0].Sections = {{2, 2, 3, 1, 4}};  // "System": 4 cylinders
  const std::string flashPath = folder.File("flash.lvu");
  ASSERT_TRUE(TQVUFileWriter::Save(flash, flashPath, error)) << error;
  module.FailCommand({.code = 0x0022});  // the first write to the erased sector
  // The backup is named after the sector's address, 0x7000, inside the --backup-dir folder.
  const std::string kept = folder.File("Backups") + "/Configuration_0x7000.bin";
  EXPECT_EQ(
      RunVeltroctl(
          folder, "update '" + flashPath + "'" + busOption + " --backup-dir '" + folder.File("Backups") + "'",
          out, errors),
      1);
  EXPECT_NE(errors.find("its image is kept in " + kept + "\n"), std::string::npos) << errors;
  // The kept image covers the 144 bytes compared from 0x7000 below.
  EXPECT_EQ(std::filesystem::file_size(kept), 144u);
  EXPECT_TRUE(module.InBootloader());
  // The error names the part whose write failed, the "RO Flash Table" sector.
  EXPECT_NE(errors.find("writing the configuration sectors failed: \"RO Flash Table\": "), std::string::npos)
      << errors;
  // The exact command the error suggests, which is run later to restore the sector.
  const std::string restore = "veltroctl update --restore-config " + folder.File("Backups") + " --device 4:usb:0x503";
  EXPECT_NE(errors.find("next: the module stays in its boot application; write its configuration back with " +
                        restore + "\n"),
            std::string::npos)
      << errors;

  // A plain update finds no module of kind 6 and says where the module is.
  EXPECT_EQ(RunVeltroctl(folder, "update '" + firmwarePath + "'" + busOption + " --wait-ms 500", out, errors), 1);
  // The boot application is reported with its device, and the hint repeats the same file with
  // --device.
  EXPECT_NE(errors.find("a module runs its boot application (4:usb:0x503): load its firmware with veltroctl "
                        "update " + firmwarePath + " --device 4:usb:0x503"),
            std::string::npos)
      << errors;

  // The kept image is written back, the main application started and the
  // sector read back.
  std::vector<std::uint8_t> expected = module.ReadFlash(0x7000, 144);
  // Runs the suggested command without its leading program name, plus the bus option.
  ASSERT_EQ(RunVeltroctl(folder, restore.substr(std::string("veltroctl ").size()) + busOption, out, errors), 0)
      << out << errors;
  EXPECT_FALSE(module.InBootloader());
  std::ifstream keptFile(kept, std::ios::binary);
  // The sector must now equal the bytes of the kept file.
  expected.assign(std::istreambuf_iterator<char>(keptFile), std::istreambuf_iterator<char>());
  EXPECT_EQ(module.ReadFlash(0x7000, 144), expected);
  EXPECT_NE(out.find("]  File Load Completed Successfully\n"), std::string::npos) << out;

  // Format 2 with the word at offset 4 set to 1 and the rest of the header zero; that word is the
  // one non-zero field besides the format, and the error names it as reserved.
  std::vector<std::uint8_t> damaged = {2, 0, 0, 0, 1, 0, 0, 0};
  damaged.resize(TQVUFile::HeaderSize);
  const std::string damagedPath = folder.Write("damaged.lvu", damaged);
  EXPECT_EQ(RunVeltroctl(folder, "update '" + damagedPath + "'" + busOption, out, errors), 1);
  // An exact match: the message is the whole of stderr, prefixed with the command and the file's
  // path.
  EXPECT_EQ(errors, "veltroctl update: " + damagedPath + ": the header's reserved word is not zero\n");
}

}  // namespace
