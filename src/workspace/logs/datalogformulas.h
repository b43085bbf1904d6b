// The user's formula channels (logmath/logformula.h): each a name and a
// formula, kept in the settings across runs, and added to a played log as
// columns after its own so that every view lists them with the logged
// channels (graphs, scatter, per-cell tables, the wide-band choice).
//
// All calls come on the GUI thread.
#pragma once

#include <QString>

#include <string_view>
#include <vector>

class TDataLogReader;
struct TLogFormulaError;

struct TDataLogFormula {
  QString Name;
  QString Text;
  bool operator==(const TDataLogFormula&) const = default;
};

// A formula channel that a log could not take, and why, in the window's
// language.
struct TDataLogFormulaRefusal {
  QString Name;
  QString Reason;
};

class TDataLogFormulas {
 public:
  [[nodiscard]] const std::vector<TDataLogFormula>& List() const { return list_; }
  void SetList(std::vector<TDataLogFormula> list) { list_ = std::move(list); }

  // The settings' list; nothing without settings.
  void Load();
  void Save() const;

  // Replaces `log`'s formula columns by the list's, in order (a formula may
  // name those before it). A formula the log cannot take (a channel it
  // lacks, a name it has) is left out and returned.
  std::vector<TDataLogFormulaRefusal> Apply(TDataLogReader& log) const;

 private:
  std::vector<TDataLogFormula> list_;
};

// "At character 7: the log has no channel "Boost"", translated; the place
// counted in characters of `text`, from 1.
QString FormulaErrorText(const TLogFormulaError& error, const QString& text);
// The place of the error in `text`'s characters, from 0.
int FormulaErrorCharacter(const TLogFormulaError& error, const QString& text);
