// veltroctl pack: builds an update file from a JSON description.
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "command.h"
#include "commandline.h"
#include "common/safefile.h"
#include "update/file/firmwarearea.h"
#include "update/file/qvscatalogue.h"
#include "update/file/qvufilewriter.h"

namespace {

// The help text doubles as the reference for every key DescriptionReader accepts; keep the two in
// step when a key is added.
const char* const kHelp =
    "usage: veltroctl pack DESCRIPTION OUT.lvu [--json]\n"
    "\n"
    "Builds an update file (format 2 or 3) from a JSON description:\n"
    "  {\n"
    "    \"format\": 3,                  2 or 3 (default 3)\n"
    "    \"scrambled\": true,            scramble the body with fresh seeds (default false)\n"
    "    \"seeds\": [1, 2, 3, 4],        or give the four seed words yourself\n"
    "    \"bootParameter\": 0,\n"
    "    \"firmwareVersion\": 66571,\n"
    "    \"image\": \"firmware.bin\",      firmware image, relative to the description\n"
    "    \"filter\": FILTER,\n"
    "    \"setupRecords\": [ { \"name\": \"...\", \"filter\": FILTER, \"sections\": [SECTION, ...] } ]\n"
    "  }\n"
    "  FILTER:  { \"kinds\": [6], \"serialNumbers\": [\"...\"], \"modelNumbers\": [\"...\"], \"mapTypes\": "
    "[5] }\n"
    "           (\"kinds\" left out: any kind; 1, 2, 3, 6, 7 and 8 can be named)\n"
    "  SECTION: { \"action\": \"Modify\", \"block\": \"System\", \"item\": \"Num Cylinders\",\n"
    "             \"operator\": \"=\", \"operand\": 2 }\n"
    "           actions Create, Modify, Delete; blocks and items by name or number;\n"
    "           operators = += -= *= /= |= &= (or their names or numbers)\n"
    "\n"
    "  --json   print a summary of the written file as JSON\n"
    "\n"
    "OUT.lvu is replaced only by a whole new file; it may be neither the description nor the image.\n";

// A description longer than this is no description: it is refused from its
// length before it is read.
constexpr std::uint64_t kMaxDescriptionSize = 16ull * 1024 * 1024;

// Reads the description, naming the place of the first error
// ("setupRecords[1].sections[0].operator: ...").
class DescriptionReader {
 public:
  // folder_ is the folder that relative image names are resolved against. RunPack passes the
  // description's absolute folder.
  explicit DescriptionReader(QString folder) : folder_(std::move(folder)) {}

  // Reads the keys in a fixed order and stops at the first error, which Error then returns. Absent
  // keys keep defaults: format 3, boot parameter and firmware version 0, no filter and no setup
  // records. Each record is appended to out.SetupFiles before it is read, so after a failure out
  // may hold a half-filled record; RunPack uses out only when Read returns true.
  bool Read(const QJsonObject& root, TQVUFileDescription& out) {
    if (!Keys(root, "",
              {"format", "scrambled", "seeds", "bootParameter", "firmwareVersion", "image", "filter",
               "setupRecords"}))
      return false;
    if (!Unsigned(root, "format", "format", 3, out.Format)) return false;
    // Unsigned has already bounded the value to uint32, so only 2 and 3 remain to check; 4 is
    // refused here.
    if (out.Format != 2 && out.Format != 3) return Fail("format", "must be 2 or 3");
    if (!Unsigned(root, "bootParameter", "bootParameter", 0, out.BootParameter)) return false;
    if (!Unsigned(root, "firmwareVersion", "firmwareVersion", 0, out.FirmwareVersion)) return false;
    if (!ReadSeeds(root, out)) return false;
    // Without an "image" key, out.Image is left untouched and ImagePath stays empty.
    if (root.contains("image") && !ReadImage(root.value("image"), out.Image)) return false;
    if (!ReadFilter(root.value("filter"), "filter", out.Filter)) return false;
    const QJsonValue records = root.value("setupRecords");
    if (records.isUndefined()) return true;
    if (!records.isArray()) return Fail("setupRecords", "must be a list");
    // The index goes into the error place, for example "setupRecords[1].name".
    for (int i = 0; i < records.toArray().size(); ++i) {
      out.SetupFiles.emplace_back();
      if (!ReadRecord(records.toArray().at(i), "setupRecords[" + std::to_string(i) + "]",
                      out.SetupFiles.back()))
        return false;
    }
    return true;
  }

  [[nodiscard]] const std::string& Error() const { return error_; }
  // The firmware image's file, once Read found one.
  [[nodiscard]] const QString& ImagePath() const { return imagePath_; }

 private:
  // Returns false so that every check can read `return Fail(...)`. An empty place gives the bare
  // reason.
  bool Fail(const std::string& where, const std::string& reason) {
    error_ = where.empty() ? reason : where + ": " + reason;
    return false;
  }

  // Unknown keys are refused: a misspelt "operand" must not become 0.
  bool Keys(const QJsonObject& object, const std::string& where, const std::set<QString>& known) {
    // Top-level keys are reported bare ("frmat: unknown key"), nested ones after their place
    // ("filter.kind: unknown key").
    for (const QString& key : object.keys()) {
      if (!known.contains(key))
        return Fail(where.empty() ? key.toStdString() : where + "." + key.toStdString(), "unknown key");
    }
    return true;
  }

  // Accepts only a JSON number with no fractional part inside [min, max]. The string "3" and the
  // number 2.5 both fail. Both bounds used here, int32 minimum and uint32 maximum, are exact in a
  // double, so the comparisons lose nothing. On failure the error names the range and nullopt is
  // returned.
  std::optional<long long> Integer(const QJsonValue& value, const std::string& where, long long min,
                                   long long max) {
    const double number = value.toDouble();
    if (!value.isDouble() || std::floor(number) != number || number < static_cast<double>(min) ||
        number > static_cast<double>(max)) {
      Fail(where, "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max));
      return std::nullopt;
    }
    return static_cast<long long>(number);
  }

  // A missing key gives fallback. A key that is present, even as null, must pass Integer for 0 to
  // the uint32 maximum. Otherwise out is left as it was.
  bool Unsigned(const QJsonObject& object, const char* key, const std::string& where, std::uint32_t fallback,
                std::uint32_t& out) {
    if (!object.contains(key)) {
      out = fallback;
      return true;
    }
    const auto value = Integer(object.value(key), where, 0, std::numeric_limits<std::uint32_t>::max());
    if (value) out = static_cast<std::uint32_t>(*value);
    return value.has_value();
  }

  // "seeds" and "scrambled" exclude each other. With "scrambled": true, two random words are drawn
  // until they are not both zero and are copied into seeds 0 and 1, giving {x, y, x, y}. A
  // scrambled file therefore never ends with all four seeds zero, the value RunPack reports as
  // plain.
  bool ReadSeeds(const QJsonObject& root, TQVUFileDescription& out) {
    if (root.contains("seeds") && root.contains("scrambled"))
      return Fail("seeds", "give either \"scrambled\" or \"seeds\"");
    if (root.contains("scrambled") && !root.value("scrambled").isBool())
      return Fail("scrambled", "must be true or false");
    if (root.contains("seeds")) {
      const QJsonArray seeds = root.value("seeds").toArray();
      // toArray of a non-array is empty, so the type check comes first in the test to give the
      // right message.
      if (!root.value("seeds").isArray() || seeds.size() != 4)
        return Fail("seeds", "must be a list of four numbers");
      for (int i = 0; i < 4; ++i) {
        const auto value = Integer(seeds.at(i), "seeds[" + std::to_string(i) + "]", 0,
                                   std::numeric_limits<std::uint32_t>::max());
        if (!value) return false;
        out.Seeds[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(*value);
      }
      return true;
    }
    // An absent "scrambled" or false leaves the seeds as they are.
    if (!root.value("scrambled").toBool(false)) return true;
    std::random_device random;
    while (out.Seeds[2] == 0 && out.Seeds[3] == 0) out.Seeds = {0, 0, random(), random()};
    out.Seeds[0] = out.Seeds[2];
    out.Seeds[1] = out.Seeds[3];
    return true;
  }

  bool ReadImage(const QJsonValue& value, std::vector<std::uint8_t>& image) {
    if (!value.isString()) return Fail("image", "must be a file name");
    const QString name = value.toString();
    // A name cut short at a control character would name another file.
    if (std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
      return Fail("image", "the file name holds a control character");
    // An absolute name is used as given; any other name is taken relative to the description's
    // folder, not the working directory.
    const QString path = QFileInfo(name).isAbsolute() ? name : folder_ + "/" + name;
    std::uint64_t length = 0;
    // The length is measured on the locally encoded name, the same encoding QFile uses, and an
    // empty image or one that does not fit the firmware area is refused before any byte is read.
    if (!safefile::FileLength(QFile::encodeName(path).toStdString(), length))
      return Fail("image", "cannot read " + path.toStdString());
    if (length == 0) return Fail("image", path.toStdString() + " is empty");
    if (!firmwarearea::Fits(length)) return Fail("image", firmwarearea::TooLargeText(length));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Fail("image", "cannot read " + path.toStdString());
    // Exactly the measured length is requested; a file that shrank in between yields fewer bytes
    // and is refused.
    const QByteArray data = file.read(static_cast<qint64>(length));
    if (static_cast<std::uint64_t>(data.size()) != length)
      return Fail("image", "cannot read " + path.toStdString());
    image.assign(data.begin(), data.end());
    // imagePath_ is set only after a full read, so RunPack guards no image path when reading
    // failed.
    imagePath_ = path;
    return true;
  }

  // A missing key adds nothing. Each entry must be a string of 1 to maxLength bytes, counted in
  // UTF-8, and is appended to out. A non-string entry converts to an empty text and fails. Entries
  // read before a failing one stay in out.
  bool ReadTexts(const QJsonObject& object, const char* key, const std::string& where, std::size_t maxLength,
                 std::vector<std::string>& out) {
    if (!object.contains(key)) return true;
    if (!object.value(key).isArray()) return Fail(where, "must be a list of texts");
    for (const QJsonValue& entry : object.value(key).toArray()) {
      const std::string text = entry.toString().toStdString();
      if (!entry.isString() || text.empty() || text.size() > maxLength)
        return Fail(where, "entries must be texts of 1 to " + std::to_string(maxLength) + " characters");
      out.push_back(text);
    }
    return true;
  }

  // A missing filter leaves the filter as it was. The presence of "kinds" sets KindTest even for
  // an empty list. Each kind must be 1 to 10 and have a bit from KindBit; its bit is ORed into
  // KindMask, so a kind named twice changes nothing.
  bool ReadFilter(const QJsonValue& value, const std::string& where, TZRFileFilter& filter) {
    if (value.isUndefined()) return true;
    if (!value.isObject()) return Fail(where, "must be an object");
    const QJsonObject object = value.toObject();
    if (!Keys(object, where, {"kinds", "serialNumbers", "modelNumbers", "mapTypes"})) return false;
    if (object.contains("kinds")) {
      if (!object.value("kinds").isArray()) return Fail(where + ".kinds", "must be a list of device kinds");
      filter.KindTest = 1;
      for (const QJsonValue& entry : object.value("kinds").toArray()) {
        const auto kind = Integer(entry, where + ".kinds", 1, 10);
        if (!kind) return false;
        const int bit = TZRFileFilter::KindBit(static_cast<int>(*kind));
        if (bit < 0)
          return Fail(where + ".kinds", "kind " + std::to_string(*kind) + " cannot be named in a filter");
        filter.KindMask = static_cast<std::uint8_t>(filter.KindMask | (1u << bit));
      }
    }
    if (!ReadTexts(object, "serialNumbers", where + ".serialNumbers", TZRFileFilter::TextEntrySize,
                   filter.SerialNumbers))
      return false;
    if (!ReadTexts(object, "modelNumbers", where + ".modelNumbers", TZRFileFilter::TextEntrySize,
                   filter.ModelNumbers))
      return false;
    // Map types run from 0 to 65535 and are kept in the order given, duplicates included.
    if (!object.contains("mapTypes")) return true;
    if (!object.value("mapTypes").isArray()) return Fail(where + ".mapTypes", "must be a list of numbers");
    for (const QJsonValue& entry : object.value("mapTypes").toArray()) {
      const auto mapType = Integer(entry, where + ".mapTypes", 0, 65535);
      if (!mapType) return false;
      filter.MapTypes.push_back(static_cast<std::int32_t>(*mapType));
    }
    return true;
  }

  // A missing name converts to an empty text. The 64 limit counts UTF-8 bytes, not characters.
  bool ReadRecord(const QJsonValue& value, const std::string& where, TQVSFileDescription& record) {
    if (!value.isObject()) return Fail(where, "must be an object");
    const QJsonObject object = value.toObject();
    if (!Keys(object, where, {"name", "filter", "sections"})) return false;
    record.Name = object.value("name").toString().toStdString();
    if (record.Name.size() > 64) return Fail(where + ".name", "is longer than 64 characters");
    if (!ReadFilter(object.value("filter"), where + ".filter", record.Filter)) return false;
    const QJsonValue sections = object.value("sections");
    if (sections.isUndefined()) return true;
    if (!sections.isArray()) return Fail(where + ".sections", "must be a list");
    for (int i = 0; i < sections.toArray().size(); ++i) {
      record.Sections.emplace_back();
      if (!ReadSection(sections.toArray().at(i), where + ".sections[" + std::to_string(i) + "]",
                       record.Sections.back()))
        return false;
    }
    return true;
  }

  // A number, or a name looked up in `names` (ignoring case; `symbols` are
  // further accepted spellings in the same numbering).
  std::optional<long long> Named(const QJsonValue& value, const std::string& where,
                                 const TQVSItemListOf<TQVSItem>* names, const TQVSCfgItemList* items,
                                 long long max, const std::vector<QString>& symbols = {}) {
    // Numbers must lie from 1 to max. Symbols match exactly after trimming and number from 1 by
    // position, so "+=" gives 2. Names match case-insensitively, first the catalogue list, then
    // the items; the first match wins. A value that is neither a number nor a string converts to
    // an empty text and fails as an unknown name.
    if (value.isDouble()) return Integer(value, where, 1, max);
    const QString text = value.toString().trimmed();
    for (std::size_t i = 0; i < symbols.size(); ++i)
      if (text == symbols[i]) return static_cast<long long>(i + 1);
    const auto matches = [&](const std::string& name) {
      return QString::fromStdString(name).compare(text, Qt::CaseInsensitive) == 0;
    };
    if (names != nullptr)
      for (const auto& item : names->Hold())
        if (matches(item->Name)) return item->Number;
    if (items != nullptr)
      for (const auto& item : items->Hold())
        if (matches(item->Name)) return item->Number;
    Fail(where, "unknown name '" + text.toStdString() + "'");
    return std::nullopt;
  }

  // Action must be 1 to 3 and the block 1 to BlockTypeCount. Only Modify takes item, operator and
  // operand, and it needs all three plus a block with an item list. The operand may run from the
  // int32 minimum to the uint32 maximum and is stored through uint32, so 4294967295 becomes -1
  // while -1 stays -1.
  bool ReadSection(const QJsonValue& value, const std::string& where, TQVSSectionDescription& section) {
    if (!value.isObject()) return Fail(where, "must be an object");
    const QJsonObject object = value.toObject();
    if (!Keys(object, where, {"action", "block", "item", "operator", "operand"})) return false;
    const TQVSCatalogue& catalogue = TQVSCatalogue::Instance();
    const auto action = Named(object.value("action"), where + ".action", &catalogue.Actions(), nullptr, 3);
    if (!action) return false;
    const auto block = Named(object.value("block"), where + ".block", &catalogue.Blocks(), nullptr,
                             TQVSCatalogue::BlockTypeCount);
    if (!block) return false;
    // Both are stored before the Modify test because ItemsOf and BlockName below read
    // section.BlockType.
    section.Action = static_cast<std::uint8_t>(*action);
    section.BlockType = static_cast<std::uint8_t>(*block);
    if (section.Action != ActionModify) {
      for (const char* key : {"item", "operator", "operand"})
        if (object.contains(key)) return Fail(where + "." + key, "is only used by Modify");
      return true;
    }
    const TQVSCfgItemList* items = catalogue.ItemsOf(section.BlockType);
    if (items == nullptr)
      return Fail(where + ".block", catalogue.BlockName(section.BlockType) + " has no items to modify");
    for (const char* key : {"item", "operator", "operand"})
      if (!object.contains(key)) return Fail(where + "." + key, "is missing");
    const auto item = Named(object.value("item"), where + ".item", nullptr, items,
                            std::numeric_limits<std::int32_t>::max());
    if (!item) return false;
    // An item given as a number has been checked only for its range, so it is looked up here.
    if (items->FindByNumber(static_cast<std::int32_t>(*item)) == nullptr)
      return Fail(where + ".item",
                  catalogue.BlockName(section.BlockType) + " has no item " + std::to_string(*item));
    const auto op = Named(object.value("operator"), where + ".operator", &catalogue.Operators(), nullptr, 7,
                          {"=", "+=", "-=", "*=", "/=", "|=", "&="});
    if (!op) return false;
    const auto operand =
        Integer(object.value("operand"), where + ".operand", std::numeric_limits<std::int32_t>::min(),
                std::numeric_limits<std::uint32_t>::max());
    if (!operand) return false;
    section.ItemNumber = static_cast<std::int32_t>(*item);
    section.Operator = static_cast<std::uint8_t>(*op);
    section.Operand = static_cast<std::int32_t>(static_cast<std::uint32_t>(*operand));
    return true;
  }

  QString folder_;
  QString imagePath_;
  std::string error_;
};

// Every error of the pack command ends the run with exit status 1, after a line naming the file
// concerned.
int Fail(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "veltroctl pack: %s: %s\n", file.c_str(), reason.c_str());
  return 1;
}

// Writing the update file over one of its own sources would destroy it.
// Reads the description file, refusing one whose length shows that it is
// none before anything of it is read.
bool ReadDescriptionFile(const std::string& path, QByteArray& contents, std::string& error) {
  // The length is measured before the file is opened, so a description over 16 MiB is refused
  // without being read.
  std::uint64_t length = 0;
  if (!safefile::FileLength(path, length)) {
    error = "cannot read the file";
    return false;
  }
  if (length > kMaxDescriptionSize) {
    error = "the file is " + std::to_string(length) + " bytes; a description is at most " +
            safefile::SizeText(kMaxDescriptionSize);
    return false;
  }
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    error = "cannot read the file";
    return false;
  }
  contents = file.read(static_cast<qint64>(length));
  return true;
}

// --help wins over every other argument. guardedDescription is made before the description is
// read, and guardedImage only after Read, once the image path is known (empty when no image is
// given). Both live until Save has returned and the summary is printed.
int RunPack(const std::vector<std::string>& args) {
  const CommandLine line(args, {"--json", "--help"}, {});
  if (line.Has("--help")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (!line.Error().empty() || line.Positionals().size() != 2) {
    std::fprintf(stderr, "veltroctl pack: %s\n",
                 line.Error().empty() ? "expected DESCRIPTION and OUT.lvu" : line.Error().c_str());
    return 1;
  }
  const std::string& descriptionPath = line.Positionals()[0];
  const std::string& outPath = line.Positionals()[1];
  const safefile::InputFile guardedDescription(descriptionPath, "the description");

  QByteArray contents;
  std::string error;
  if (!ReadDescriptionFile(descriptionPath, contents, error)) return Fail(descriptionPath, error);
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(contents, &parseError);
  // fromJson returns a null document on a parse error, and parseError then says why.
  if (document.isNull()) return Fail(descriptionPath, "not JSON: " + parseError.errorString().toStdString());
  if (!document.isObject()) return Fail(descriptionPath, "the description must be a JSON object");

  TQVUFileDescription description;
  DescriptionReader reader(QFileInfo(QString::fromStdString(descriptionPath)).absolutePath());
  if (!reader.Read(document.object(), description)) return Fail(descriptionPath, reader.Error());
  const safefile::InputFile guardedImage(QFile::encodeName(reader.ImagePath()).toStdString(), "the firmware image");
  if (!TQVUFileWriter::Save(description, outPath, error)) return Fail(outPath, error);

  // The summary counts sections over all setup records.
  std::size_t sections = 0;
  for (const TQVSFileDescription& record : description.SetupFiles) sections += record.Sections.size();
  // The file counts as scrambled when any seed is nonzero, so "seeds": [0, 0, 0, 0] is reported as
  // plain.
  const bool scrambled = description.Seeds != std::array<std::uint32_t, 4>{};
  if (line.Has("--json")) {
    QJsonObject summary{{"file", QString::fromStdString(outPath)},
                        {"format", static_cast<qint64>(description.Format)},
                        {"scrambled", scrambled},
                        {"firmwareVersion", static_cast<qint64>(description.FirmwareVersion)},
                        {"imageSize", static_cast<qint64>(description.Image.size())},
                        {"setupRecords", static_cast<qint64>(description.SetupFiles.size())},
                        {"sections", static_cast<qint64>(sections)}};
    std::fputs(QJsonDocument(summary).toJson(QJsonDocument::Indented).constData(), stdout);
  } else {
    std::printf("%s: format %u, %s, image %zu bytes, %zu setup records, %zu sections\n", outPath.c_str(),
                description.Format, scrambled ? "scrambled" : "plain", description.Image.size(),
                description.SetupFiles.size(), sections);
  }
  return 0;
}

const CommandRegistration kPack("pack", "build an update file from a JSON description", RunPack);

}  // namespace
