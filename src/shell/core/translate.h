// Turns an English user-interface text into the text of the selected
// language, through the compiled-in string table.
//
// String table layout (16-bit identifiers): 0..N are the English base texts,
// N being the highest identifier below 2500 that holds a text; offset + i is
// the translation of base text i, with one offset per language
// (LanguageOffset). A text without a translation comes back unchanged.
//
// Every operation is serialised by one mutex, so any thread may call it.
#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <mutex>

class TTranslate {
 public:
  static constexpr int BaseLimit = 2500;

  // The table is a text resource: one "identifier<TAB>text" per line,
  // "#" starts a comment line, "\n", "\t" and "\\" are escapes.
  explicit TTranslate(const QString& tablePath = QStringLiteral(":/veltro/strings.txt"));

  void SetLanguage(std::uint16_t languageId);
  int LanguageOffset();
  // Whether the table holds any text of `languageId`: English always does.
  bool HasLanguage(std::uint16_t languageId);
  QString Translate(const QString& text);
  // The English base text of which `text` is the base text itself or a
  // translation into any language; `text` unchanged when there is none. A
  // window shown in one language is translated into the next through it.
  QString English(const QString& text);

  int HighestBaseId() const { return highestBase_; }

 private:
  int OffsetOf(std::uint16_t languageId) const;
  QString LoadString(int id) const;

  QHash<int, QString> table_;
  int highestBase_ = BaseLimit;
  std::uint16_t language_ = 0;
  std::mutex mutex_;
};
