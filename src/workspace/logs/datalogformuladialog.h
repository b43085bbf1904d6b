// "Formula Channels": the user's formula channels, each a name and a
// formula over the log's channels in curly braces. What is wrong with the
// chosen one (a name missing or taken, a formula that does not parse or
// names a channel the open log lacks) is shown as the user types, with its
// place in the formula; OK is refused while any is wrong, and then shows
// that one with the text cursor at its fault.
//
// All calls come on the GUI thread.
#pragma once

#include "workspace/logs/datalogformulas.h"

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TDataLogFormulaDialog : public QDialog {
  Q_OBJECT

 public:
  // `logChannels`: the logged channels of the open log, empty without one
  // (then any channel name is taken).
  TDataLogFormulaDialog(std::vector<TDataLogFormula> formulas, std::vector<std::string> logChannels,
                        QWidget* parent = nullptr);

  [[nodiscard]] const std::vector<TDataLogFormula>& Formulas() const { return formulas_; }

  QListWidget* List() const { return list_; }
  QLineEdit* NameEdit() const { return nameEdit_; }
  QLineEdit* FormulaEdit() const { return formulaEdit_; }
  QLabel* ErrorLabel() const { return errorLabel_; }
  QPushButton* AddButton() const { return addButton_; }
  QPushButton* RemoveButton() const { return removeButton_; }

  void accept() override;

 private:
  void AddFormula();
  void RemoveFormula();
  void ShowChosen();
  void Edited();
  void ShowProblem();
  // What is wrong with formula `index`, or empty; `at` gets the character
  // of the formula at fault (-1 when the name is).
  QString Problem(int index, int& at) const;

  std::vector<TDataLogFormula> formulas_;
  std::vector<std::string> logChannels_;
  QListWidget* list_;
  QLineEdit* nameEdit_;
  QLineEdit* formulaEdit_;
  QLabel* errorLabel_;
  QPushButton* addButton_;
  QPushButton* removeButton_;
};
