/*
 * Loads a tab-separated string table into a hash once and maps texts between English base
 * identifiers and translation identifiers, which are the base identifier plus the offset of the
 * language's group. The constructor finds the highest base identifier that has text, so lookups
 * scan only up to it. Translate searches the base texts, while English searches the base texts and
 * every language. Public members take the one mutex. The helpers OffsetOf and LoadString take no
 * lock and must stay that way, because std::mutex is not recursive.
 */
#include "shell/core/translate.h"

#include <QFile>
#include <QStringList>

#include <initializer_list>

namespace {

// The offsets are 2500 apart, equal to BaseLimit, so a base identifier 0..2499 plus an offset
// never reaches the next group's range.
struct LanguageGroup {
  int offset;
  std::initializer_list<std::uint16_t> ids;
};

// Windows language identifiers and the offset of their translations.
const LanguageGroup kLanguages[] = {
    {2500, {1041}},                                                        // Japanese
    {5000, {1040, 2064}},                                                  // Italian
    {7500, {1031, 2055, 3079, 4103, 5127}},                                // German
    {10000, {1043, 2067}},                                                 // Dutch
    {12500, {1036, 2060, 3084, 4108, 5132}},                               // French
    {15000, {1034, 2058, 3082, 4106, 5130, 6154, 7178, 8202, 9226, 10250,  // Spanish
             11274, 12298, 13322, 14346, 15370, 16394, 17418, 18442, 19466, 20490}},
    {17500, {1028, 2052, 3076, 4100, 5124}},  // Chinese
};

// A backslash followed by n, t or r gives that control character, and any other character after it
// is kept alone, so two backslashes give one; a backslash at the very end is kept as it is.
QString Unescape(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != QLatin1Char('\\') || i + 1 == text.size()) {
      out.append(c);
      continue;
    }
    const QChar next = text[++i];
    if (next == QLatin1Char('n')) out.append(QLatin1Char('\n'));
    else if (next == QLatin1Char('t')) out.append(QLatin1Char('\t'));
    else if (next == QLatin1Char('r')) out.append(QLatin1Char('\r'));
    else out.append(next);
  }
  return out;
}

// Lines that do not start with a 16-bit identifier and a tab are skipped.
QHash<int, QString> ReadTable(const QString& path) {
  QHash<int, QString> table;
  QFile file(path);
  // An unreadable file gives an empty table, and every text then comes back unchanged.
  if (!file.open(QIODevice::ReadOnly)) return table;
  const QString content = QString::fromUtf8(file.readAll());
  for (QStringView line : QStringView(content).split(QLatin1Char('\n'))) {
    // Strips the carriage return of CRLF line ends before the text is taken.
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.startsWith(QLatin1Char('#'))) continue;
    const qsizetype tab = line.indexOf(QLatin1Char('\t'));
    // A negative index rejects lines without a tab, and 0 rejects an empty identifier.
    if (tab <= 0) continue;
    bool ok = false;
    const uint id = line.left(tab).toUInt(&ok);
    if (!ok || id > 0xFFFF) continue;
    // A repeated identifier replaces the earlier line's text, because QHash::insert overwrites.
    table.insert(static_cast<int>(id), Unescape(line.mid(tab + 1)));
  }
  return table;
}

}  // namespace

TTranslate::TTranslate(const QString& tablePath) : table_(ReadTable(tablePath)) {
  // Scans downward for the first identifier with text; when there is none, highestBase_ stays
  // BaseLimit, which the lookups read as 2499.
  for (int id = BaseLimit - 1; id >= 0; --id) {
    if (!LoadString(id).isEmpty()) {
      highestBase_ = id;
      break;
    }
  }
}

QString TTranslate::LoadString(int id) const { return table_.value(id); }

int TTranslate::OffsetOf(std::uint16_t languageId) const {
  for (const LanguageGroup& group : kLanguages)
    for (std::uint16_t id : group.ids)
      if (id == languageId) return group.offset;
  // English and unknown identifiers both get offset 0.
  return 0;
}

void TTranslate::SetLanguage(std::uint16_t languageId) {
  std::lock_guard lock(mutex_);
  language_ = languageId;
}

int TTranslate::LanguageOffset() {
  std::lock_guard lock(mutex_);
  return OffsetOf(language_);
}

bool TTranslate::HasLanguage(std::uint16_t languageId) {
  std::lock_guard lock(mutex_);
  const int offset = OffsetOf(languageId);
  // Offset 0 counts as present, so an identifier in no group also reports true.
  if (offset == 0) return true;
  for (int id = 0; id < BaseLimit; ++id)
    if (!LoadString(offset + id).isEmpty()) return true;
  return false;
}

QString TTranslate::Translate(const QString& text) {
  std::lock_guard lock(mutex_);
  const int offset = OffsetOf(language_);
  if (offset == 0) return text;
  const int last = highestBase_ == BaseLimit ? BaseLimit - 1 : highestBase_;
  for (int id = 0; id <= last; ++id) {
    // The first base identifier whose text matches wins.
    if (LoadString(id) != text) continue;
    const QString translated = LoadString(offset + id);
    // An empty translation falls back to the English text.
    return translated.isEmpty() ? text : translated;
  }
  return text;
}

QString TTranslate::English(const QString& text) {
  // Returns before locking, so an empty text never matches anything.
  if (text.isEmpty()) return text;
  std::lock_guard lock(mutex_);
  const int last = highestBase_ == BaseLimit ? BaseLimit - 1 : highestBase_;
  for (int id = 0; id <= last; ++id) {
    const QString base = LoadString(id);
    // Empty base slots are skipped, so a translation whose base text is missing is never matched.
    if (base.isEmpty()) continue;
    if (base == text) return text;
    for (const LanguageGroup& group : kLanguages)
      if (LoadString(group.offset + id) == text) return base;
  }
  return text;
}
