/*
 * Builds the map editor's Edit menu and a context popup on the table grid, which share the same
 * actions, and forwards each action to TMapEditor. The constructor creates the actions and binds
 * the table keys to the grid. It also connects every signal that can change what is possible to
 * UpdateActions, which sets the enabled states and the undo and redo texts. An event filter on the
 * grid sends keys that matched no shortcut to the bulk edits and steps. Prompts run through
 * TQuestions and then hand the keyboard back to the grid.
 */
#include "workspace/map/editmenumanager.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <iterator>

#include "components/stringgridpanel.h"
#include "dialogs/questions.h"
#include "map/edit/zrbulkedit.h"
#include "shell/core/appfolder.h"
#include "shell/widgets/core.h"
#include "workspace/map/mapdocument.h"
#include "workspace/map/mapeditor.h"
#include "workspace/map/zrstringgridmanager.h"
#include "workspace/map/zrtablemodel.h"
#include "shell/widgets/core.h"

namespace {

// The largest operand asked for: well beyond any cell's range, so the
// limits counted are the table's, not the prompt's.
constexpr double kOperandLimit = 100000.0;

// A table key acts while the grid has the focus; an open in-cell editor
// takes its printable and clipboard keys first.
void BindKey(QAction* action, QWidget* grid, const QKeySequence& key) {
  // WidgetWithChildrenShortcut only takes effect for an action added to a widget, so the action is
  // added to the grid as well as to its menu.
  action->setShortcut(key);
  action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  grid->addAction(action);
}

}  // namespace

TEditMenuManager::TEditMenuManager(QMenu* menu, TMapEditor* editor, QWidget* owner)
    : editor_(editor), owner_(owner) {
  undo_ = AddAction(menu, Translated(QStringLiteral("Undo")), &TEditMenuManager::Undo);
  // Undo and Redo are not bound to the grid; they keep the default window-wide shortcut context.
  undo_->setShortcut(QKeySequence::Undo);
  redo_ = AddAction(menu, Translated(QStringLiteral("Redo")), &TEditMenuManager::Redo);
  // Both Ctrl+Shift+Z and Ctrl+Y redo.
  redo_->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  menu->addSeparator();
  copy_ = AddAction(menu, Translated(QStringLiteral("Copy")), &TEditMenuManager::Copy);
  paste_ = AddAction(menu, Translated(QStringLiteral("Paste")), &TEditMenuManager::Paste);
  copyWithAxes_ = AddAction(menu, Translated(QStringLiteral("Copy With Axes")), &TEditMenuManager::CopyWithAxes);
  pasteSpecial_ = AddAction(menu, Translated(QStringLiteral("Paste Special...")), &TEditMenuManager::PasteSpecial);
  selectAll_ = AddAction(menu, Translated(QStringLiteral("Select All")), &TEditMenuManager::SelectAll);
  menu->addSeparator();
  set_ = AddAction(menu, Translated(QStringLiteral("Set Value...")), &TEditMenuManager::Set);
  add_ = AddAction(menu, Translated(QStringLiteral("Add...")), &TEditMenuManager::Add);
  subtract_ = AddAction(menu, Translated(QStringLiteral("Subtract...")), &TEditMenuManager::Subtract);
  scale_ = AddAction(menu, Translated(QStringLiteral("Scale by Percent...")), &TEditMenuManager::Scale);
  interpolateHorizontal_ =
      AddAction(menu, Translated(QStringLiteral("Interpolate Horizontally")), &TEditMenuManager::InterpolateHorizontal);
  interpolateVertical_ =
      AddAction(menu, Translated(QStringLiteral("Interpolate Vertically")), &TEditMenuManager::InterpolateVertical);
  interpolateBoth_ =
      AddAction(menu, Translated(QStringLiteral("Interpolate Both Ways")), &TEditMenuManager::InterpolateBoth);
  smooth_ = AddAction(menu, Translated(QStringLiteral("Smooth")), &TEditMenuManager::Smooth);
  stepUp_ = AddAction(menu, Translated(QStringLiteral("Step Up 5")), &TEditMenuManager::StepUp);
  stepDown_ = AddAction(menu, Translated(QStringLiteral("Step Down 5")), &TEditMenuManager::StepDown);
  stepUpPercent_ = AddAction(menu, Translated(QStringLiteral("Step Up 1 %")), &TEditMenuManager::StepUpPercent);
  stepDownPercent_ = AddAction(menu, Translated(QStringLiteral("Step Down 1 %")), &TEditMenuManager::StepDownPercent);
  menu->addSeparator();
  compareModule_ = AddAction(menu, Translated(QStringLiteral("Compare with Module")), &TEditMenuManager::CompareModule);
  compareFile_ = AddAction(menu, Translated(QStringLiteral("Compare with File...")), &TEditMenuManager::CompareFile);
  showValues_ = AddAction(menu, Translated(QStringLiteral("Show Values")), &TEditMenuManager::ShowValues);

  QWidget* grid = editor_->GridManager()->Panel()->Grid();
  BindKey(copy_, grid, QKeySequence::Copy);
  BindKey(paste_, grid, QKeySequence::Paste);
  BindKey(selectAll_, grid, QKeySequence::SelectAll);
  // Plain =, +, - and * are bulk-edit keys on the grid; the event filter lets - type into a single
  // selected cell and runs these keys when no shortcut matched.
  BindKey(set_, grid, QKeySequence(Qt::Key_Equal));
  BindKey(add_, grid, QKeySequence(Qt::Key_Plus));
  BindKey(subtract_, grid, QKeySequence(Qt::Key_Minus));
  BindKey(scale_, grid, QKeySequence(Qt::Key_Asterisk));
  BindKey(copyWithAxes_, grid, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
  BindKey(pasteSpecial_, grid, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
  BindKey(stepUp_, grid, QKeySequence(Qt::SHIFT | Qt::Key_PageUp));
  BindKey(stepDown_, grid, QKeySequence(Qt::SHIFT | Qt::Key_PageDown));
  BindKey(stepUpPercent_, grid, QKeySequence(Qt::CTRL | Qt::Key_PageUp));
  BindKey(stepDownPercent_, grid, QKeySequence(Qt::CTRL | Qt::Key_PageDown));
  grid->installEventFilter(this);
  BuildPopup();
  // CustomContextMenu makes the grid emit customContextMenuRequested instead of showing a default
  // menu; ShowPopup maps the point from the viewport.
  grid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid, &QWidget::customContextMenuRequested, this, &TEditMenuManager::ShowPopup);

  connect(menu, &QMenu::aboutToShow, this, &TEditMenuManager::UpdateActions);
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TEditMenuManager::UpdateActions);
  TMapDocument* document = &editor_->Document();
  // Each of the three document signals refreshes the actions through the same slot.
  for (const auto signal : {&TMapDocument::HistoryChanged, &TMapDocument::MapReplaced, &TMapDocument::DeviceMapChanged})
    connect(document, signal, this, &TEditMenuManager::UpdateActions);
  connect(editor_, &TMapEditor::CompareChanged, this, &TEditMenuManager::UpdateActions);
  connect(editor_->GridManager(), &TZRStringGridManager::TableChanged, this,
          &TEditMenuManager::UpdateActions);
  // Sets the initial enabled states and texts before any signal arrives.
  UpdateActions();
}

TEditMenuManager::~TEditMenuManager() = default;

// The action is created by `menu`, and its triggered signal calls `slot` on this manager.
QAction* TEditMenuManager::AddAction(QMenu* menu, const QString& text, void (TEditMenuManager::*slot)()) {
  QAction* action = menu->addAction(text);
  connect(action, &QAction::triggered, this, slot);
  return action;
}

void TEditMenuManager::BuildPopup() {
  // The popup is parented to the grid panel, so it goes with the panel. It holds the same QAction
  // objects as the menu, so enabled states and texts set once show in both.
  popup_ = new QMenu(editor_->GridManager()->Panel());
  popup_->addActions({undo_, redo_});
  popup_->addSeparator();
  popup_->addActions({copy_, paste_, copyWithAxes_, pasteSpecial_, selectAll_});
  popup_->addSeparator();
  popup_->addActions({set_, add_, subtract_, scale_, interpolateHorizontal_, interpolateVertical_,
                      interpolateBoth_, smooth_, stepUp_, stepDown_, stepUpPercent_, stepDownPercent_});
  popup_->addSeparator();
  popup_->addActions({compareModule_, compareFile_, showValues_});
}

void TEditMenuManager::ShowPopup(const QPoint& at) {
  // The popup has no aboutToShow connection, so the states are refreshed here before it opens.
  UpdateActions();
  popup_->popup(editor_->GridManager()->Panel()->Grid()->viewport()->mapToGlobal(at));
}

void TEditMenuManager::UpdateActions() {
  const TMapDocument& document = editor_->Document();
  undo_->setEnabled(document.CanUndo());
  // When an undo step exists, the text names it with the document's caption.
  undo_->setText(document.CanUndo() ? Translated(QStringLiteral("Undo ")) + document.UndoCaption()
                                    : Translated(QStringLiteral("Undo")));
  redo_->setEnabled(document.CanRedo());
  redo_->setText(document.CanRedo() ? Translated(QStringLiteral("Redo ")) + document.RedoCaption()
                                    : Translated(QStringLiteral("Redo")));
  // Enabled for any table shown: a table that is not edited by hand says
  // so in the status bar.
  const bool table = editor_->GridManager()->Table() != nullptr;
  copy_->setEnabled(table);
  copyWithAxes_->setEnabled(table);
  paste_->setEnabled(editor_->CanPaste());
  pasteSpecial_->setEnabled(editor_->CanPaste());
  selectAll_->setEnabled(table);
  for (QAction* action : {set_, add_, subtract_, scale_, interpolateHorizontal_, interpolateVertical_,
                          interpolateBoth_, smooth_, stepUp_, stepDown_, stepUpPercent_, stepDownPercent_})
    action->setEnabled(table);
  // Comparing with the module needs both an edited map and the module's map; comparing with a file
  // needs only the edited map; Show Values is enabled only while comparing.
  const bool map = document.Map() != nullptr;
  compareModule_->setEnabled(map && document.DeviceMap() != nullptr);
  compareFile_->setEnabled(map);
  showValues_->setEnabled(editor_->Comparing());
}

bool TEditMenuManager::eventFilter(QObject* watched, QEvent* event) {
  // Only ShortcutOverride and KeyPress are examined; every other event passes on unchanged.
  if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
    return QObject::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const TGridRect selection = editor_->GridManager()->Panel()->Grid()->Selection();
  const bool oneCell = selection.Left == selection.Right && selection.Top == selection.Bottom;
  // With one cell selected, minus is accepted at ShortcutOverride, which keeps the Subtract
  // shortcut from firing. The key press then returns false and reaches the grid. This check comes
  // first, so a plain minus on one cell never runs Subtract below.
  if (key->key() == Qt::Key_Minus && oneCell) {
    event->accept();
    return event->type() == QEvent::ShortcutOverride;
  }
  // A bulk-edit key that reaches the grid as a key press matched no
  // shortcut (the window was not active): it still runs its bulk edit
  // rather than open an in-cell editor over the selection.
  QAction* bulk = nullptr;
  switch (key->key()) {
    case Qt::Key_Equal: bulk = set_; break;
    case Qt::Key_Plus: bulk = add_; break;
    case Qt::Key_Minus: bulk = subtract_; break;
    case Qt::Key_Asterisk: bulk = scale_; break;
    default: break;
  }
  // Shift is allowed, since + and * may need it; Ctrl, Alt or Meta leave the key to the grid.
  const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  // A disabled bulk action falls through to the grid.
  if (event->type() == QEvent::KeyPress && bulk != nullptr && plain && bulk->isEnabled()) {
    bulk->trigger();
    return true;
  }
  // The same for a step key, which the grid would otherwise take as paging.
  if (QAction* step = StepActionFor(*key); event->type() == QEvent::KeyPress && step != nullptr) {
    if (step->isEnabled()) step->trigger();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

QAction* TEditMenuManager::StepActionFor(const QKeyEvent& key) const {
  const bool up = key.key() == Qt::Key_PageUp;
  if (!up && key.key() != Qt::Key_PageDown) return nullptr;
  // The keypad flag is dropped so a keypad Page Up counts the same; any other extra modifier, for
  // example Ctrl+Shift+Page Up, yields null.
  const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
  if (modifiers == Qt::ShiftModifier) return up ? stepUp_ : stepDown_;
  if (modifiers == Qt::ControlModifier) return up ? stepUpPercent_ : stepDownPercent_;
  return nullptr;
}

// Asks for one operand and runs `operation` with sign times operand, doing nothing when no table
// is shown. The caption is filled from the unsigned operand as typed, so Subtract with 2 sends -2
// but names the step by 2.
void TEditMenuManager::AskAndRun(TZRBulkOperation operation, const QString& prompt, double sign,
                                 const QString& captionFormat) {
  const TZRTableData* table = editor_->GridManager()->Table();
  if (table == nullptr) return;
  QInputDialog dialog(owner_);
  dialog.setWindowTitle(prompt);
  dialog.setLabelText(prompt);
  dialog.setInputMode(QInputDialog::DoubleInput);
  dialog.setDoubleRange(-kOperandLimit, kOperandLimit);
  dialog.setDoubleDecimals(3);
  // Scale starts at 100 percent, which leaves cells as they are; the other prompts start at 0.
  dialog.setDoubleValue(operation == TZRBulkOperation::Scale ? 100.0 : 0.0);
  const int answer = TQuestions::Current().Run(dialog);
  // Called before the answer is checked, so the focus returns to the grid on cancel too.
  ReturnToGrid();
  if (answer != QDialog::Accepted) return;
  const double operand = dialog.doubleValue();
  const QString text = TZRTableModel::FormatValue(operand, 3);
  editor_->BulkEdit(operation, sign * operand, captionFormat.arg(text));
}

void TEditMenuManager::ReturnToGrid() {
  // Else the next bulk-edit key could reach the grid with no shortcut
  // matched, as typing.
  ReturnKeyboard(owner_);
  editor_->GridManager()->Panel()->Grid()->setFocus();
}

void TEditMenuManager::Set() {
  AskAndRun(TZRBulkOperation::Set, Translated(QStringLiteral("Set the cells to")), 1, QStringLiteral("Set to %1"));
}
void TEditMenuManager::Add() {
  AskAndRun(TZRBulkOperation::Add, Translated(QStringLiteral("Add to the cells")), 1, QStringLiteral("Add %1"));
}
void TEditMenuManager::Subtract() {
  // Subtract is Add with the sign -1 applied to the operand.
  AskAndRun(TZRBulkOperation::Add, Translated(QStringLiteral("Subtract from the cells")), -1,
            QStringLiteral("Subtract %1"));
}
void TEditMenuManager::Scale() {
  AskAndRun(TZRBulkOperation::Scale, Translated(QStringLiteral("Scale the cells by percent")), 1,
            QStringLiteral("Scale %1 %"));
}
void TEditMenuManager::InterpolateHorizontal() {
  editor_->BulkEdit(TZRBulkOperation::InterpolateHorizontal, 0, QStringLiteral("Interpolate Horizontally"));
}
void TEditMenuManager::InterpolateVertical() {
  editor_->BulkEdit(TZRBulkOperation::InterpolateVertical, 0, QStringLiteral("Interpolate Vertically"));
}
void TEditMenuManager::InterpolateBoth() {
  editor_->BulkEdit(TZRBulkOperation::InterpolateBoth, 0, QStringLiteral("Interpolate Both Ways"));
}
void TEditMenuManager::Smooth() { editor_->BulkEdit(TZRBulkOperation::Smooth, 0, Translated(QStringLiteral("Smooth"))); }

void TEditMenuManager::StepUp() {
  // The steps run at once with fixed operands and no prompt; the percent steps use StepPercent
  // rather than Scale.
  editor_->BulkEdit(TZRBulkOperation::Add, CoarseStep, QStringLiteral("Step Up 5"));
}
void TEditMenuManager::StepDown() {
  editor_->BulkEdit(TZRBulkOperation::Add, -CoarseStep, QStringLiteral("Step Down 5"));
}
void TEditMenuManager::StepUpPercent() {
  editor_->BulkEdit(TZRBulkOperation::StepPercent, PercentStep, QStringLiteral("Step Up 1 %"));
}
void TEditMenuManager::StepDownPercent() {
  editor_->BulkEdit(TZRBulkOperation::StepPercent, -PercentStep, QStringLiteral("Step Down 1 %"));
}

void TEditMenuManager::CompareModule() { editor_->CompareWithModule(); }

void TEditMenuManager::CompareFile() {
  // Starts in the Maps folder under the application folder and accepts only an existing file with
  // one of the three map extensions.
  QFileDialog dialog(owner_, Translated(QStringLiteral("Compare with Map File")),
                     QDir(AppFolder()).filePath(QStringLiteral("Maps")),
                     QStringLiteral("Map files (*.lvm *.qvm *.vqm)"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOptions(QFileDialog::DontUseNativeDialog);
  // A cancelled dialog, or one with no file selected, compares nothing.
  if (TQuestions::Current().Run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  editor_->CompareWithFile(dialog.selectedFiles().constFirst());
}

// Show Values ends compare mode, so the grid shows the table's own values again.
void TEditMenuManager::ShowValues() { editor_->LeaveCompare(); }
void TEditMenuManager::Copy() { editor_->CopyCells(); }
void TEditMenuManager::CopyWithAxes() { editor_->CopyCellsWithAxes(); }
void TEditMenuManager::Paste() { editor_->PasteCells(); }

void TEditMenuManager::PasteSpecial() {
  if (!editor_->CanPaste()) return;
  QDialog dialog(owner_);
  dialog.setWindowTitle(Translated(QStringLiteral("Paste Special")));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(Translated(QStringLiteral("The clipboard's numbers, placed as Paste places them:"))));
  struct Choice {
    TZRPasteOperation operation;
    const char* text;
    const char* caption;
  };
  // The texts are Latin-1 and translated when the buttons are made; the captions are passed to
  // PasteSpecial untranslated.
  static constexpr Choice kChoices[] = {
      {TZRPasteOperation::Add, "&Add them to the cells (5 adds 5)", "Paste Add"},
      {TZRPasteOperation::MultiplyFactor, "Multiply the cells by them as &factors (1.05 = 5 % more)",
       "Paste Multiply"},
      {TZRPasteOperation::MultiplyPercent, "Multiply the cells by them as &percent (105 = 5 % more)",
       "Paste Multiply %"},
  };
  auto* group = new QButtonGroup(&dialog);
  for (int i = 0; i < static_cast<int>(std::size(kChoices)); ++i) {
    auto* button = new QRadioButton(Translated(QString::fromLatin1(kChoices[i].text)), &dialog);
    // Each button's id is its index in kChoices, which maps the checked button back to its choice.
    group->addButton(button, i);
    layout->addWidget(button);
  }
  // The first choice starts checked, and an exclusive group cannot be left with none, so checkedId
  // is a valid index once the dialog is accepted.
  group->button(0)->setChecked(true);
  layout->addWidget(new QLabel(Translated(QStringLiteral("A result beyond what a cell holds leaves the cell as it is."))));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  const int answer = TQuestions::Current().Run(dialog);
  // As in AskAndRun, the grid gets the keyboard back whatever the answer.
  ReturnToGrid();
  if (answer != QDialog::Accepted) return;
  const Choice& chosen = kChoices[group->checkedId()];
  editor_->PasteSpecial(chosen.operation, QString::fromLatin1(chosen.caption));
}
void TEditMenuManager::SelectAll() { editor_->SelectAllCells(); }
void TEditMenuManager::Undo() { editor_->Undo(); }
void TEditMenuManager::Redo() { editor_->Redo(); }
