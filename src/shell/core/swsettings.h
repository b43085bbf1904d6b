// The user's persistent settings, stored under one settings key (the
// registry of the current user on Windows, an INI file on Linux). Every
// getter and setter goes to the store at once; nothing is cached.
//
// Values that are missing or stored with an unreadable type give the
// defaults below; a broken store never stops the application.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class QSettings;
class TRecentFilesList;

// The system window placement record, stored as the 44-byte value "WP":
// eleven little-endian 32-bit fields.
struct TWindowPlacement {
  static constexpr std::size_t Size = 44;

  std::uint32_t length = 0;
  std::uint32_t flags = 0;
  std::uint32_t showCmd = 0;
  std::int32_t minX = 0, minY = 0;
  std::int32_t maxX = 0, maxY = 0;
  std::int32_t normalLeft = 0, normalTop = 0, normalRight = 0, normalBottom = 0;

  std::array<std::uint8_t, Size> Encode() const;
  static TWindowPlacement Decode(const std::array<std::uint8_t, Size>& raw);
};

class TSWSettings {
 public:
  // keyPath: "\Software\<organisation>\<application>".
  explicit TSWSettings(const QString& keyPath);
  ~TSWSettings();
  TSWSettings(const TSWSettings&) = delete;
  TSWSettings& operator=(const TSWSettings&) = delete;

  bool OpenSettingsKey();
  void OpenSettingsSubKey(const QString& name);
  void CloseSettingsKey();

  // True when "WP" holds a complete 44-byte record; a value of another size
  // or type is treated as absent so a damaged record never places the window.
  bool HasWindowPlacement();
  // Zero-filled unless a record is stored. Valid as long as this object.
  const TWindowPlacement* ReadWindowPlacement();
  void WriteWindowPlacement(const TWindowPlacement& placement);

  bool GetShowNotes();
  void SetShowNotes(bool value);
  bool GetLoadMap();
  void SetLoadMap(bool value);
  bool GetCellTrace();
  void SetCellTrace(bool value);
  bool GetConnectMapBackup();
  void SetConnectMapBackup(bool value);
  bool GetSendMapBackup();
  void SetSendMapBackup(bool value);
  // Colours the table cells by value; on by default.
  bool GetHeatMap();
  void SetHeatMap(bool value);
  int GetCellTraceDuration();
  void SetCellTraceDuration(int ms);
  int GetTableRowHeight();
  void SetTableRowHeight(std::int8_t value);
  int GetLangID();
  void SetLangID(std::uint16_t value);
  // The shop's shared map history (a postgresql:// address); empty for the
  // local history of this computer.
  QString GetHistoryDatabase();
  void SetHistoryDatabase(const QString& location);

  // Only the presence of these values counts; they have no setters.
  bool OverrideDialTrims();
  bool OverrideDialTrimsAdvanced();

  TRecentFilesList* RecentFiles() const { return recentFiles_.get(); }
  QSettings* Accessor() const { return settings_.get(); }
  const QString& KeyPath() const { return keyPath_; }

 private:
  bool ReadBool(const QString& name, bool fallback);
  void WriteBool(const QString& name, bool value);
  int ReadInteger(const QString& name, int fallback);
  void WriteInteger(const QString& name, int value);
  bool HasOverride(const QString& name);

  QString keyPath_;
  TWindowPlacement placement_;
  std::unique_ptr<QSettings> settings_;
  std::unique_ptr<TRecentFilesList> recentFiles_;  // destroyed before settings_
};

// Reads a DWORD value of the open key; false when absent or not a number.
bool ReadSettingsDword(QSettings& settings, const QString& name, std::int64_t& value);
