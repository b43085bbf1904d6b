// Hidden colour editor for the theme colours of TSWSetup. Apply copies the
// chosen colours into the setup of the running process (nothing is stored)
// and emits Apply; the form stays open. Cancel closes it.
#pragma once

#include <QDialog>

#include <array>

class QPushButton;
class TSWSetup;

class TFormSWSetup : public QDialog {
  Q_OBJECT

 public:
  static constexpr int NumColors = 8;

  TFormSWSetup(QWidget* owner, TSWSetup* setup);

  QColor SelectedColor(int index) const { return colors_[index]; }
  void SetSelectedColor(int index, const QColor& color);
  QPushButton* ButtonApply() const { return buttonApply_; }
  QPushButton* ButtonCancel() const { return buttonCancel_; }

 signals:
  // The chosen colours are in the setup now.
  void Apply(TFormSWSetup* sender);

 private:
  void ButtonApplyClick();
  void ChooseColor(int index);
  QColor* SetupColor(int index) const;

  TSWSetup* setup_;
  std::array<QColor, NumColors> colors_;
  std::array<QPushButton*, NumColors> edits_{};
  QPushButton* buttonApply_ = nullptr;
  QPushButton* buttonCancel_ = nullptr;
};
