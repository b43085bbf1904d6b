/*
 * Edits a list of formula channels, each a name and formula text, working on a copy of the list
 * passed in. The list widget's rows and formulas_ are kept index for index: choosing a row loads
 * its fields, edits write back into that entry, and Problem checks one entry against the log's
 * channel names and the entries above it. OK closes the dialog only once every entry passes;
 * otherwise the first faulty entry is selected and its field focused.
 */
#include "workspace/logs/datalogformuladialog.h"

#include "logmath/logformula.h"
#include "shell/widgets/core.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

TDataLogFormulaDialog::TDataLogFormulaDialog(std::vector<TDataLogFormula> formulas,
                                             std::vector<std::string> logChannels, QWidget* parent)
    : QDialog(parent),
      formulas_(std::move(formulas)),
      logChannels_(std::move(logChannels)),
      list_(new QListWidget(this)),
      nameEdit_(new QLineEdit(this)),
      formulaEdit_(new QLineEdit(this)),
      errorLabel_(new QLabel(this)),
      addButton_(new QPushButton(Translated(QStringLiteral("Add")), this)),
      removeButton_(new QPushButton(Translated(QStringLiteral("Remove")), this)) {
  setObjectName(QStringLiteral("DataLogFormulaDialog"));
  setWindowTitle(Translated(QStringLiteral("Formula Channels")));
  formulaEdit_->setPlaceholderText(QStringLiteral("{AF2 - AFR 0} / 14.7"));
  errorLabel_->setWordWrap(true);
  errorLabel_->setStyleSheet(QStringLiteral("color: #c03030"));
  auto* help = new QLabel(Translated(QStringLiteral(
                              "Name channels in curly braces: {Engine RPM} > 6000 && {TPS (%)} > 90. Also abs, min, "
                              "max, rate({X}) per second and smooth({X}, seconds).")),
                          this);
  help->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

  auto* listButtons = new QHBoxLayout;
  listButtons->addWidget(addButton_);
  listButtons->addWidget(removeButton_);
  auto* left = new QVBoxLayout;
  left->addWidget(list_, 1);
  left->addLayout(listButtons);
  auto* fields = new QFormLayout;
  fields->addRow(Translated(QStringLiteral("Name")), nameEdit_);
  fields->addRow(Translated(QStringLiteral("Formula")), formulaEdit_);
  auto* right = new QVBoxLayout;
  right->addLayout(fields);
  right->addWidget(errorLabel_);
  right->addWidget(help);
  right->addStretch(1);
  auto* columns = new QHBoxLayout;
  columns->addLayout(left, 1);
  columns->addLayout(right, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns, 1);
  layout->addWidget(buttons);
  resize(640, 320);

  for (const TDataLogFormula& formula : formulas_) list_->addItem(formula.Name);
  connect(list_, &QListWidget::currentRowChanged, this, &TDataLogFormulaDialog::ShowChosen);
  connect(nameEdit_, &QLineEdit::textEdited, this, &TDataLogFormulaDialog::Edited);
  connect(formulaEdit_, &QLineEdit::textEdited, this, &TDataLogFormulaDialog::Edited);
  connect(addButton_, &QPushButton::clicked, this, &TDataLogFormulaDialog::AddFormula);
  connect(removeButton_, &QPushButton::clicked, this, &TDataLogFormulaDialog::RemoveFormula);
  connect(buttons, &QDialogButtonBox::accepted, this, &TDataLogFormulaDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TDataLogFormulaDialog::reject);
  // An empty list gets one new entry at once, so the dialog opens with a selected entry and
  // enabled fields.
  if (formulas_.empty())
    AddFormula();
  else
    list_->setCurrentRow(0);
}

void TDataLogFormulaDialog::AddFormula() {
  QString name;
  // Numbering starts one past the count and climbs until the name is free: with "Formula 2" and
  // "X" already there it tries 3 first, and if "Formula 3" is taken as well it settles on "Formula
  // 4".
  for (int n = static_cast<int>(formulas_.size()) + 1; name.isEmpty(); ++n) {
    const QString candidate = Translated(QStringLiteral("Formula %1")).arg(n);
    const bool taken = std::any_of(formulas_.begin(), formulas_.end(),
                                   [&](const TDataLogFormula& formula) { return formula.Name == candidate; });
    if (!taken) name = candidate;
  }
  // A new entry starts with empty formula text; selecting its row fills the fields through
  // ShowChosen.
  formulas_.push_back({name, QString()});
  list_->addItem(name);
  list_->setCurrentRow(list_->count() - 1);
  nameEdit_->setFocus();
  nameEdit_->selectAll();
}

void TDataLogFormulaDialog::RemoveFormula() {
  const int row = list_->currentRow();
  if (row < 0) return;
  // The entry and its list item are removed at the same row to keep the two in step; ShowChosen
  // then refreshes the fields for whatever row is current, disabling them when the list is empty.
  formulas_.erase(formulas_.begin() + row);
  delete list_->takeItem(row);
  ShowChosen();
}

void TDataLogFormulaDialog::ShowChosen() {
  const int row = list_->currentRow();
  const bool chosen = row >= 0;
  nameEdit_->setEnabled(chosen);
  formulaEdit_->setEnabled(chosen);
  removeButton_->setEnabled(chosen);
  // setText does not emit textEdited, so loading the fields here never writes back into the entry.
  nameEdit_->setText(chosen ? formulas_[static_cast<std::size_t>(row)].Name : QString());
  formulaEdit_->setText(chosen ? formulas_[static_cast<std::size_t>(row)].Text : QString());
  ShowProblem();
}

void TDataLogFormulaDialog::Edited() {
  const int row = list_->currentRow();
  if (row < 0) return;
  TDataLogFormula& formula = formulas_[static_cast<std::size_t>(row)];
  // The name is stored trimmed and the formula text as typed; the list item follows the name on
  // each keystroke.
  formula.Name = nameEdit_->text().trimmed();
  formula.Text = formulaEdit_->text();
  list_->item(row)->setText(formula.Name);
  ShowProblem();
}

void TDataLogFormulaDialog::ShowProblem() {
  int at = -1;
  // The error position is dropped here; only accept uses it to place the cursor.
  errorLabel_->setText(list_->currentRow() >= 0 ? Problem(list_->currentRow(), at) : QString());
}

QString TDataLogFormulaDialog::Problem(int index, int& at) const {
  at = -1;
  const TDataLogFormula& formula = formulas_[static_cast<std::size_t>(index)];
  // The name checks come first and leave at at -1, which tells accept to focus the name field.
  if (formula.Name.isEmpty()) return Translated(QStringLiteral("Give the formula channel a name."));
  const std::string name = formula.Name.toStdString();
  if (std::find(logChannels_.begin(), logChannels_.end(), name) != logChannels_.end())
    return Translated(QStringLiteral("The log has a channel of this name."));
  // Only earlier entries are compared, so of two equal names the later one carries the error.
  for (int other = 0; other < index; ++other)
    if (formulas_[static_cast<std::size_t>(other)].Name == formula.Name)
      return Translated(QStringLiteral("Another formula channel has this name."));
  // With a log open, a formula may name the log's channels and the formula
  // channels before it.
  std::vector<std::string> names = logChannels_;
  if (!names.empty())
    for (int before = 0; before < index; ++before)
      names.push_back(formulas_[static_cast<std::size_t>(before)].Name.toStdString());
  TLogFormula check;
  if (check.Check(formula.Text.toStdString(), names)) return {};
  // at is the character of the formula text where the error lies, taken from the check's error.
  at = FormulaErrorCharacter(check.Error(), formula.Text);
  return FormulaErrorText(check.Error(), formula.Text);
}

void TDataLogFormulaDialog::accept() {
  // Entries are checked in list order, and the first one with a problem stops the dialog from
  // closing.
  for (int index = 0; index < static_cast<int>(formulas_.size()); ++index) {
    int at = -1;
    const QString problem = Problem(index, at);
    if (problem.isEmpty()) continue;
    list_->setCurrentRow(index);
    errorLabel_->setText(problem);
    // A name problem focuses the name field; a formula problem focuses the formula field with the
    // cursor at the faulty character.
    QLineEdit* fault = at < 0 ? nameEdit_ : formulaEdit_;
    fault->setFocus();
    if (at >= 0) formulaEdit_->setCursorPosition(at);
    return;
  }
  QDialog::accept();
}
