/*
 * Stores the user's formula list in the settings as an array of name and formula pairs, and
 * attaches it to a log as computed columns. Load replaces the list with the stored one and skips
 * entries whose name is empty; Save rewrites the whole array. Apply first drops the log's existing
 * computed columns, then compiles each formula against the log as it stands at that point, so a
 * formula can use the columns of those before it. Error places are kept as UTF-8 byte offsets and
 * converted to character counts for display.
 */
#include "workspace/logs/datalogformulas.h"

#include "channels/logging/datalogreader.h"
#include "logmath/logformula.h"
#include "shell/core/swsettings.h"
#include "shell/widgets/core.h"

#include <QSettings>

namespace {

const QString kFormulasKey = QStringLiteral("Log Formulas");
const QString kNameKey = QStringLiteral("Name");
const QString kFormulaKey = QStringLiteral("Formula");

// Null when SWSettings is absent; Load and Save then return without touching the list or the
// store.
QSettings* Settings() { return SWSettings ? SWSettings->Accessor() : nullptr; }

// A core text in the window's language: its template translated, then
// filled.
QString CoreTextTranslated(const TCoreText& text) {
  std::vector<std::string> arguments = text.args;
  const std::string pattern = ::Translated(QString::fromStdString(text.text)).toStdString();
  return QString::fromStdString(TCoreText::Fill(pattern, arguments));
}

}  // namespace

void TDataLogFormulas::Load() {
  QSettings* settings = Settings();
  if (settings == nullptr) return;
  // Cleared only after settings are found, so without settings the list in memory stays as it was.
  list_.clear();
  const int count = settings->beginReadArray(kFormulasKey);
  for (int i = 0; i < count; ++i) {
    settings->setArrayIndex(i);
    TDataLogFormula formula{settings->value(kNameKey).toString(), settings->value(kFormulaKey).toString()};
    if (!formula.Name.isEmpty()) list_.push_back(std::move(formula));
  }
  settings->endArray();
}

void TDataLogFormulas::Save() const {
  QSettings* settings = Settings();
  if (settings == nullptr) return;
  // Removing the whole group first keeps entries past the end of a shorter new list from staying
  // in the store.
  settings->remove(kFormulasKey);
  settings->beginWriteArray(kFormulasKey, static_cast<int>(list_.size()));
  for (std::size_t i = 0; i < list_.size(); ++i) {
    settings->setArrayIndex(static_cast<int>(i));
    settings->setValue(kNameKey, list_[i].Name);
    settings->setValue(kFormulaKey, list_[i].Text);
  }
  settings->endArray();
}

std::vector<TDataLogFormulaRefusal> TDataLogFormulas::Apply(TDataLogReader& log) const {
  log.RemoveComputedColumns();
  std::vector<TDataLogFormulaRefusal> refused;
  for (const TDataLogFormula& entry : list_) {
    const std::string name = entry.Name.toStdString();
    // This also catches a name used by an earlier formula in this same loop, because its column is
    // already added.
    if (log.FindColumn(name) >= 0) {
      refused.push_back({entry.Name, ::Translated(QStringLiteral("the log has a channel of that name"))});
      continue;
    }
    TLogFormula formula;
    if (!formula.Compile(entry.Text.toStdString(), log)) {
      refused.push_back({entry.Name, FormulaErrorText(formula.Error(), entry.Text)});
      continue;
    }
    log.AddComputedColumn({name, -1, formula.Decimals()}, formula.Evaluate(log));
  }
  return refused;
}

int FormulaErrorCharacter(const TLogFormulaError& error, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // The position is treated as a UTF-8 byte offset, clamped to the text's length; decoding that
  // prefix and taking its length gives the place in QString units, e.g. text "é{A}" with position
  // 2 gives a prefix "é" of length 1.
  const auto position = static_cast<qsizetype>(std::min<std::size_t>(error.Position, static_cast<std::size_t>(bytes.size())));
  return static_cast<int>(QString::fromUtf8(bytes.left(position)).size());
}

QString FormulaErrorText(const TLogFormulaError& error, const QString& text) {
  // The +1 makes the place count from 1.
  return ::Translated(QStringLiteral("At character %1: %2"))
      .arg(FormulaErrorCharacter(error, text) + 1)
      .arg(CoreTextTranslated(error.Reason));
}
