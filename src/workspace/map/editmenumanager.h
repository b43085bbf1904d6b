// The "Edit" menu and the table grid's pop-up menu: undo and redo (their
// captions name the step: "Undo Paste", "Redo Scale 105 %"), the grid's
// clipboard and select-all commands (their keys act while the grid has the
// focus, so the notes keep their own), Copy With Axes, Paste Special (add
// or multiply), the keyboard steps (Shift+Page Up/Down: 5; Ctrl+Page
// Up/Down: 1 % of the value; each press one step of the history), the bulk edits
// of the selected cells (set "=", add "+", subtract "-", scale "*",
// interpolate, smooth; the keys work while the grid has the focus, as a
// typing in-cell editor keeps its own keys), and compare mode (with the
// module's map, with a map file, and back to the values).
//
// The actions call the map editor, which holds the map and the history; the
// manager only asks for the operand and keeps the actions' captions and
// enabled states up to date. Dialogs run through TQuestions::Run. GUI
// thread only.
#pragma once

#include <QObject>
#include <QString>

class QAction;
class QKeyEvent;
class QMenu;
class QPoint;
class QWidget;
class TMapEditor;
enum class TZRBulkOperation;

class TEditMenuManager : public QObject {
  Q_OBJECT

 public:
  // Builds its actions into `menu` (not owned); `owner` parents the
  // dialogs.
  TEditMenuManager(QMenu* menu, TMapEditor* editor, QWidget* owner);
  ~TEditMenuManager() override;

  QAction* ActionUndo() const { return undo_; }
  QAction* ActionRedo() const { return redo_; }
  QAction* ActionCopy() const { return copy_; }
  QAction* ActionPaste() const { return paste_; }
  QAction* ActionCopyWithAxes() const { return copyWithAxes_; }
  QAction* ActionPasteSpecial() const { return pasteSpecial_; }
  QAction* ActionStepUp() const { return stepUp_; }
  QAction* ActionStepDown() const { return stepDown_; }
  QAction* ActionStepUpPercent() const { return stepUpPercent_; }
  QAction* ActionStepDownPercent() const { return stepDownPercent_; }

  // What Shift+Page Up/Down adds to or takes from the selected cells.
  static constexpr double CoarseStep = 5.0;
  // What Ctrl+Page Up/Down scales the selected cells by, in percent.
  static constexpr double PercentStep = 1.0;
  QAction* ActionSelectAll() const { return selectAll_; }
  QAction* ActionSet() const { return set_; }
  QAction* ActionAdd() const { return add_; }
  QAction* ActionSubtract() const { return subtract_; }
  QAction* ActionScale() const { return scale_; }
  QAction* ActionInterpolateHorizontal() const { return interpolateHorizontal_; }
  QAction* ActionInterpolateVertical() const { return interpolateVertical_; }
  QAction* ActionInterpolateBoth() const { return interpolateBoth_; }
  QAction* ActionSmooth() const { return smooth_; }
  QAction* ActionCompareModule() const { return compareModule_; }
  QAction* ActionCompareFile() const { return compareFile_; }
  QAction* ActionShowValues() const { return showValues_; }

  // The grid's pop-up menu, filled with the actions (for the context menu
  // and for tests).
  QMenu* PopupMenu() const { return popup_; }
  // Captions and enabled states from the editor's state.
  void UpdateActions();

 protected:
  // With one cell selected the minus key starts a negative value in that
  // cell, as typing into a cell always did; Subtract takes it over a
  // selection of several cells.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* AddAction(QMenu* menu, const QString& text, void (TEditMenuManager::*slot)());
  void BuildPopup();
  void ShowPopup(const QPoint& at);
  // Asks for the operand of `operation` (`prompt`); the caption is built
  // from it by `caption`. Nothing happens when the user cancels.
  void AskAndRun(TZRBulkOperation operation, const QString& prompt, double sign,
                 const QString& captionFormat);
  // The keyboard back to the grid after a prompt.
  void ReturnToGrid();
  void Set();
  void Add();
  void Subtract();
  void Scale();
  void InterpolateHorizontal();
  void InterpolateVertical();
  void InterpolateBoth();
  void Smooth();
  void StepUp();
  void StepDown();
  void StepUpPercent();
  void StepDownPercent();
  void CompareModule();
  void CompareFile();
  void ShowValues();
  void Undo();
  void Redo();
  void Copy();
  void CopyWithAxes();
  void Paste();
  void PasteSpecial();
  // The step action of a Page Up/Down key with Shift or Ctrl; null for
  // any other key.
  QAction* StepActionFor(const QKeyEvent& key) const;
  void SelectAll();

  TMapEditor* editor_;
  QWidget* owner_;
  QMenu* popup_ = nullptr;
  QAction* undo_ = nullptr;
  QAction* redo_ = nullptr;
  QAction* copy_ = nullptr;
  QAction* paste_ = nullptr;
  QAction* copyWithAxes_ = nullptr;
  QAction* pasteSpecial_ = nullptr;
  QAction* stepUp_ = nullptr;
  QAction* stepDown_ = nullptr;
  QAction* stepUpPercent_ = nullptr;
  QAction* stepDownPercent_ = nullptr;
  QAction* selectAll_ = nullptr;
  QAction* set_ = nullptr;
  QAction* add_ = nullptr;
  QAction* subtract_ = nullptr;
  QAction* scale_ = nullptr;
  QAction* interpolateHorizontal_ = nullptr;
  QAction* interpolateVertical_ = nullptr;
  QAction* interpolateBoth_ = nullptr;
  QAction* smooth_ = nullptr;
  QAction* compareModule_ = nullptr;
  QAction* compareFile_ = nullptr;
  QAction* showValues_ = nullptr;
};
