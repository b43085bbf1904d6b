/*
 * Keeps a most-recently-used list of file paths in memory and mirrors it into QSettings as a count
 * plus numbered entries. Load runs once, from the constructor. Each change rewrites every stored
 * slot through Save, which syncs before and after writing.
 */
#include "shell/core/recentfiles.h"

#include "shell/core/swsettings.h"

#include <QSettings>

namespace {

const QString kNumRecentFiles = QStringLiteral("Num Recent Files");

QString EntryName(int i) { return QStringLiteral("Recent File %1").arg(i); }

// Windows and macOS compare file names without case; Linux does not, and
// there two names differing only in case are two different maps.
constexpr Qt::CaseSensitivity kFileNameCase =
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

}  // namespace

TRecentFilesList::TRecentFilesList(QSettings* settings, const QString& keyPath)
    : settings_(settings), keyPath_(keyPath) {
  Load();
}

void TRecentFilesList::Load() {
  settings_->sync();
  std::int64_t stored = 0;
  if (ReadSettingsDword(*settings_, kNumRecentFiles, stored)) {
    // The stored count is capped at MaxEntries, and a missing numbered entry is skipped, so the
    // list can come out shorter than the stored count.
    for (int i = 0; i < stored && i < MaxEntries; ++i) {
      const QVariant v = settings_->value(EntryName(i));
      if (v.isValid()) entries_.append(v.toString());
    }
  }
}

void TRecentFilesList::Save() {
  settings_->sync();
  // All MaxEntries slots are removed first so that entries beyond the new count do not linger.
  for (int i = 0; i < MaxEntries; ++i) settings_->remove(EntryName(i));
  for (int i = 0; i < Count() && i < MaxEntries; ++i) settings_->setValue(EntryName(i), entries_[i]);
  settings_->setValue(kNumRecentFiles, std::min(Count(), MaxEntries));
  settings_->sync();
}

int TRecentFilesList::IndexOf(const QString& path) const {
  for (int i = 0; i < Count(); ++i)
    if (entries_[i].compare(path, kFileNameCase) == 0) return i;
  return -1;
}

void TRecentFilesList::AddRecentFile(const QString& path) {
  const int found = IndexOf(path);
  // The path is already first, so nothing changes and nothing is written.
  if (found == 0) return;
  if (found > 0) {
    // An existing path is swapped with the first entry, not moved: with A,B,C, adding C gives
    // C,B,A.
    entries_.swapItemsAt(0, found);
  } else {
    // At MaxEntries the last entry is dropped before prepending, so the count stays within
    // MaxEntries.
    if (Count() > MaxEntries - 1) entries_.removeLast();
    entries_.prepend(path);
  }
  Save();
}

void TRecentFilesList::ClearRecentFiles() {
  entries_.clear();
  Save();
}
