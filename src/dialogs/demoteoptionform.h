// The advance and demote options: when a map position's fuel tables are
// reduced to fewer tables, the user chooses for each new table (a section,
// one tab each) which of the old tables give it its values; several chosen
// tables are averaged.
#pragma once

#include <cstdint>
#include <memory>

#include "dialogs/baseform.h"
#include "map/build/mapeditorrules.h"

class QLabel;
class QListWidget;
class QTabBar;
class TDemoteTableSelection;
class TDemoteTableSelectionList;
class TZRMap;
class TZRTableData;

class TFormDemoteOption : public TFormBase {
  Q_OBJECT

 public:
  // Position `position` of `map` (copied; may be null) is to be demoted to
  // `targetMode` (1 Basic, 2 Cylinder Advanced). The callers pass row axis
  // 28, column axis 197 and kind 0x40.
  TFormDemoteOption(QWidget* owner, std::int32_t rowAxisId, std::int32_t columnAxisId, std::uint8_t kind,
                    std::int32_t position, const TZRMap* map, std::uint8_t targetMode);
  ~TFormDemoteOption() override;

  // The map tools' and the map editor's chooser: shows the dialog over the
  // fuel tables for each position asked about. The selections it gives lie
  // on the tables of the map it was asked with, so they are valid while
  // that map lives.
  static TDemoteChooser Chooser(QWidget* owner);

  // "Basic", "Cylinder Advanced", "Gear Advanced", "Cylinder and Gear
  // Advanced"; "Unknown" for any other mode.
  static QString ModeName(std::uint8_t mode);

  // Replaces the copy of the map and the labels; none leaves no map.
  void SetMap(const TZRMap* map);

  // The dialog's sections and what is selected in each, with the tables
  // taken from `map` instead of the dialog's copy: `map` must be the map
  // the dialog was given (or an unchanged copy of it) and outlive the
  // result.
  [[nodiscard]] std::unique_ptr<TDemoteTableSelectionList> SelectionsOver(const TZRMap& map) const;

  std::uint8_t TargetMode;
  std::uint8_t CurrentMode = 0;
  std::uint8_t Kind;
  std::int32_t ColumnAxisId;
  std::int32_t RowAxisId;
  std::int32_t Position;
  // The dialog's own copy of the map; null without one.
  std::unique_ptr<TZRMap> Map;
  // The sections, filled when the dialog is shown; their tables lie on
  // the dialog's own copy of the map.
  std::unique_ptr<TDemoteTableSelectionList> Selections;

  QLabel* LabelPosition() const { return labelPosition_; }
  QLabel* LabelFrom() const { return labelFrom_; }
  QLabel* LabelTo() const { return labelTo_; }
  QTabBar* TabControl() const { return tabControl_; }
  QListWidget* ListBox() const { return listBox_; }
  QPushButton* ButtonOK() const { return buttonOK_; }
  QPushButton* ButtonCancel() const { return buttonCancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  // The sections of the dialog's position of `map`, nothing selected.
  [[nodiscard]] std::unique_ptr<TDemoteTableSelectionList> BuildSections(const TZRMap& map) const;
  // The tab of a section: "Basic", or "Cylinder " and the cylinder's number.
  [[nodiscard]] static QString SectionName(const TDemoteTableSelection& section);
  void TabControlChange();
  void ListBoxSelect();
  void ButtonOKClick();
  [[nodiscard]] QString LineText(const TZRTableData& table) const;

  QLabel* labelPosition_;
  QLabel* labelFrom_;
  QLabel* labelTo_;
  QLabel* labelInfo_;
  QTabBar* tabControl_;
  QListWidget* listBox_;
  QPushButton* buttonOK_;
  QPushButton* buttonCancel_;
};
