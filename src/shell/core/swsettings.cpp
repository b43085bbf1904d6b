/*
 * Keeps the user's settings in one QSettings store opened from the key path, and each accessor
 * opens the store, reads or writes one value and closes it again. Integers pass through
 * ReadSettingsDword, which accepts only values that fit in 32 bits, and come back as a signed int.
 * Booleans are stored as the integers 0 and 1. The window placement is a fixed-size byte record
 * built by TWindowPlacement. Overrides sit in their own group and only their presence is tested.
 * The recent-files list is given the same QSettings object, so that object must exist before the
 * list is built.
 */
#include "shell/core/swsettings.h"

#include "common/bytes.h"
#include "shell/core/recentfiles.h"

#include <QSettings>
#include <QStringList>

namespace {

// These are the value names inside the store; renaming one leaves values already saved under the
// old name unread.
const QString kShowNotes = QStringLiteral("Show Notes");
const QString kLoadMap = QStringLiteral("Load Map");
const QString kCellTrace = QStringLiteral("Cell Trace");
const QString kHeatMap = QStringLiteral("Heat Map");
const QString kConnectMapBackup = QStringLiteral("Connect Map Backup");
const QString kSendMapBackup = QStringLiteral("Send Map Backup");
const QString kCellTraceDuration = QStringLiteral("Cell Trace Duration");
const QString kTableRowHeight = QStringLiteral("Table Row Height");
const QString kLangID = QStringLiteral("Lang ID");
const QString kHistoryDatabase = QStringLiteral("History Database");
const QString kWindowPlacement = QStringLiteral("WP");
const QString kOverrides = QStringLiteral("Overrides");

// "\Software\Vantorq Research Inc.\Veltro" names organisation and application.
std::unique_ptr<QSettings> OpenStore(const QString& keyPath) {
  // Empty parts are dropped, so the leading backslash does not count: "\A\B\C" gives application C
  // and organisation B, while a path with one part or none falls back to the default names through
  // QList::value.
  const QStringList parts = keyPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  const QString application = parts.value(parts.size() - 1, QStringLiteral("Veltro"));
  const QString organisation = parts.value(parts.size() - 2, QStringLiteral("Vantorq Research Inc."));
  // NativeFormat with UserScope is the current user's registry on Windows and an INI-style file on
  // Linux.
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organisation, application);
}

}  // namespace

// Writes the three unsigned fields and then the eight signed ones, 11 times 4 bytes making Size;
// Decode must read them back in exactly this order.
std::array<std::uint8_t, TWindowPlacement::Size> TWindowPlacement::Encode() const {
  bytes::Writer w;
  w.Write(length);
  w.Write(flags);
  w.Write(showCmd);
  for (std::int32_t v : {minX, minY, maxX, maxY, normalLeft, normalTop, normalRight, normalBottom}) w.Write(v);
  std::array<std::uint8_t, Size> raw{};
  std::copy(w.Data().begin(), w.Data().end(), raw.begin());
  return raw;
}

// Reads in the same field order as Encode, so a record written by Encode decodes to the same
// values.
TWindowPlacement TWindowPlacement::Decode(const std::array<std::uint8_t, Size>& raw) {
  bytes::Reader r(raw);
  TWindowPlacement p;
  r.Read(p.length);
  r.Read(p.flags);
  r.Read(p.showCmd);
  for (std::int32_t* v : {&p.minX, &p.minY, &p.maxX, &p.maxY, &p.normalLeft, &p.normalTop, &p.normalRight,
                          &p.normalBottom})
    r.Read(*v);
  return p;
}

// Accepts -2147483648 through 4294967295, so a value stored in signed or unsigned 32-bit form both
// pass; a non-numeric value or one outside that range leaves `value` untouched and returns false.
bool ReadSettingsDword(QSettings& settings, const QString& name, std::int64_t& value) {
  const QVariant v = settings.value(name);
  if (!v.isValid()) return false;
  bool ok = false;
  const qlonglong n = v.toLongLong(&ok);
  if (!ok || n < INT32_MIN || n > UINT32_MAX) return false;
  value = n;
  return true;
}

// settings_ must exist before the list is built because the list gets its raw pointer;
// recentFiles_ is declared after it, so it is destroyed first.
TSWSettings::TSWSettings(const QString& keyPath) : keyPath_(keyPath), settings_(OpenStore(keyPath)) {
  recentFiles_ = std::make_unique<TRecentFilesList>(settings_.get(), keyPath_);
}

TSWSettings::~TSWSettings() = default;

// sync writes pending changes and reloads the store; the result tells whether the store could be
// read and written.
bool TSWSettings::OpenSettingsKey() {
  settings_->sync();
  return settings_->status() == QSettings::NoError;
}

// Each call pushes one more group, so it must be paired with CloseSettingsKey.
void TSWSettings::OpenSettingsSubKey(const QString& name) {
  OpenSettingsKey();
  settings_->beginGroup(name);
}

// Pops every open group rather than just one, so after this call the store is always back at its
// root.
void TSWSettings::CloseSettingsKey() {
  while (!settings_->group().isEmpty()) settings_->endGroup();
  settings_->sync();
}

bool TSWSettings::HasWindowPlacement() {
  OpenSettingsKey();
  const QVariant v = settings_->value(kWindowPlacement);
  CloseSettingsKey();
  // Both the type and the exact size must match, so a string or a short blob reads as absent.
  return v.typeId() == QMetaType::QByteArray && v.toByteArray().size() == TWindowPlacement::Size;
}

const TWindowPlacement* TSWSettings::ReadWindowPlacement() {
  // Cleared first, so a missing record gives zeros instead of the previous read; the returned
  // pointer is to this member and the next call overwrites it.
  placement_ = TWindowPlacement{};
  if (HasWindowPlacement()) {
    OpenSettingsKey();
    const QByteArray stored = settings_->value(kWindowPlacement).toByteArray();
    CloseSettingsKey();
    std::array<std::uint8_t, TWindowPlacement::Size> raw{};
    // The size is checked again on the value actually read, because the store is synced again
    // between the two reads.
    if (stored.size() == TWindowPlacement::Size) {
      std::copy(stored.begin(), stored.end(), raw.begin());
      placement_ = TWindowPlacement::Decode(raw);
    }
  }
  return &placement_;
}

void TSWSettings::WriteWindowPlacement(const TWindowPlacement& placement) {
  const auto raw = placement.Encode();
  OpenSettingsKey();
  // Stored as a byte array of exactly Size bytes, which is the form HasWindowPlacement accepts.
  settings_->setValue(kWindowPlacement, QByteArray(reinterpret_cast<const char*>(raw.data()), raw.size()));
  CloseSettingsKey();
}

bool TSWSettings::ReadBool(const QString& name, bool fallback) {
  // Any non-zero stored number reads as true; a stored 2 gives true.
  return ReadInteger(name, fallback ? 1 : 0) != 0;
}

void TSWSettings::WriteBool(const QString& name, bool value) { WriteInteger(name, value ? 1 : 0); }

// A stored 4294967295 comes back as -1; a missing value, a non-number or one outside 32 bits gives
// `fallback`.
int TSWSettings::ReadInteger(const QString& name, int fallback) {
  OpenSettingsKey();
  std::int64_t value = 0;
  const bool found = ReadSettingsDword(*settings_, name, value);
  CloseSettingsKey();
  // A DWORD holds 32 bits; the getters read it as a signed integer.
  return found ? static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value))) : fallback;
}

void TSWSettings::WriteInteger(const QString& name, int value) {
  OpenSettingsKey();
  settings_->setValue(name, value);
  CloseSettingsKey();
}

bool TSWSettings::GetShowNotes() { return ReadBool(kShowNotes, true); }
void TSWSettings::SetShowNotes(bool value) { WriteBool(kShowNotes, value); }
bool TSWSettings::GetLoadMap() { return ReadBool(kLoadMap, true); }
void TSWSettings::SetLoadMap(bool value) { WriteBool(kLoadMap, value); }
bool TSWSettings::GetCellTrace() { return ReadBool(kCellTrace, false); }
void TSWSettings::SetCellTrace(bool value) { WriteBool(kCellTrace, value); }
bool TSWSettings::GetConnectMapBackup() { return ReadBool(kConnectMapBackup, true); }
void TSWSettings::SetConnectMapBackup(bool value) { WriteBool(kConnectMapBackup, value); }
bool TSWSettings::GetSendMapBackup() { return ReadBool(kSendMapBackup, false); }
void TSWSettings::SetSendMapBackup(bool value) { WriteBool(kSendMapBackup, value); }
bool TSWSettings::GetHeatMap() { return ReadBool(kHeatMap, true); }
void TSWSettings::SetHeatMap(bool value) { WriteBool(kHeatMap, value); }
int TSWSettings::GetCellTraceDuration() { return ReadInteger(kCellTraceDuration, 1); }
void TSWSettings::SetCellTraceDuration(int ms) { WriteInteger(kCellTraceDuration, ms); }
int TSWSettings::GetTableRowHeight() { return ReadInteger(kTableRowHeight, 0); }
// The int8_t parameter limits what can be written to -128..127, though the reader accepts any
// 32-bit value.
void TSWSettings::SetTableRowHeight(std::int8_t value) { WriteInteger(kTableRowHeight, value); }
// 1033 is in no group of the translator's language table, so by default its offset is 0 and the
// base texts are shown.
int TSWSettings::GetLangID() { return ReadInteger(kLangID, 1033); }
void TSWSettings::SetLangID(std::uint16_t value) { WriteInteger(kLangID, value); }

QString TSWSettings::GetHistoryDatabase() {
  OpenSettingsKey();
  // A missing value reads as an empty string.
  const QString location = settings_->value(kHistoryDatabase).toString();
  CloseSettingsKey();
  return location;
}

void TSWSettings::SetHistoryDatabase(const QString& location) {
  OpenSettingsKey();
  settings_->setValue(kHistoryDatabase, location);
  CloseSettingsKey();
}

bool TSWSettings::HasOverride(const QString& name) {
  // contains() is looked up relative to the open group, and CloseSettingsKey pops the group again.
  OpenSettingsSubKey(kOverrides);
  const bool present = settings_->contains(name);
  CloseSettingsKey();
  return present;
}

// The stored value itself is ignored; only its presence counts.
bool TSWSettings::OverrideDialTrims() { return HasOverride(QStringLiteral("Override Dial Trims")); }
bool TSWSettings::OverrideDialTrimsAdvanced() { return HasOverride(QStringLiteral("Override Dial Trims Advanced")); }
