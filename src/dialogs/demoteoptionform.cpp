/*
 * Lets the user choose, for one map position, which existing tables feed each section of a demoted
 * map. The form holds its own copy of the map and builds sections from it. Basic gets one section,
 * and Cylinder Advanced gets one per fuel output up to four. Each section lists the tables whose
 * id covers its id. Tabs show the sections, the list shows the current section's tables, and the
 * selection lives in each table's Selected flag. Chooser wraps the dialog in a callback that runs
 * it modally and, on OK, rebuilds the sections over the caller's map and copies the choices across
 * by index.
 */
#include "dialogs/demoteoptionform.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>
#include <vector>

#include "components/gradientpanel.h"
#include "dialogs/dialogparts.h"
#include "dialogs/questions.h"
#include "map/build/demoteselection.h"
#include "map/model/zrmap.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"

namespace {

// The number of tabs is capped here, even for engines with more cylinders.
constexpr int kMaxCylinderSections = 4;

QString StyledTabs(const TSWSetup& theme) {
  return QStringLiteral(
             "QTabBar::tab { color: %1; background: %2; border: 1px solid %3; padding: 3px 12px; }"
             "QTabBar::tab:selected { background: %3; color: %2; }")
      .arg(theme.ButtonTextColor.name(), theme.ButtonColor.name(), theme.GroupBevelLightColor.name());
}

}  // namespace

// Selections starts as an empty list, so it is never null, even before FormShow builds the
// sections.
TFormDemoteOption::TFormDemoteOption(QWidget* owner, std::int32_t rowAxisId, std::int32_t columnAxisId,
                                     std::uint8_t kind, std::int32_t position, const TZRMap* map,
                                     std::uint8_t targetMode)
    : TFormBase(owner),
      TargetMode(targetMode),
      Kind(kind),
      ColumnAxisId(columnAxisId),
      RowAxisId(rowAxisId),
      Position(position),
      Selections(std::make_unique<TDemoteTableSelectionList>()) {
  setWindowTitle(Translated(QStringLiteral("Demote Map Position")));
  resize(420, 360);
  auto* group = new QGroupBox(PanelMain());
  labelPosition_ = new QLabel(group);
  labelFrom_ = new QLabel(group);
  labelTo_ = new QLabel(group);
  labelInfo_ = new QLabel(
      Translated(QStringLiteral("Select a table to be used, or series of tables to be averaged, for the demoted map.")),
      group);
  labelInfo_->setWordWrap(true);
  tabControl_ = new QTabBar(group);
  tabControl_->setExpanding(false);
  tabControl_->setStyleSheet(StyledTabs(Theme()));
  listBox_ = new QListWidget(group);
  listBox_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  StyleThemeList(listBox_);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(labelPosition_);
  groupLayout->addWidget(labelFrom_);
  groupLayout->addWidget(labelTo_);
  groupLayout->addWidget(labelInfo_);
  groupLayout->addSpacing(4);
  groupLayout->addWidget(tabControl_);
  groupLayout->addWidget(listBox_, 1);
  groupLayout->setSpacing(2);

  buttonOK_ = new QPushButton(Translated(QStringLiteral("OK")), PanelMain());
  buttonCancel_ = new QPushButton(Translated(QStringLiteral("Cancel")), PanelMain());
  QHBoxLayout* buttons = ButtonRow(nullptr, buttonOK_, buttonCancel_);
  auto* layout = new QVBoxLayout(PanelMain());
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(group, 1);
  layout->addLayout(buttons);

  connect(tabControl_, &QTabBar::currentChanged, this, &TFormDemoteOption::TabControlChange);
  connect(listBox_, &QListWidget::itemSelectionChanged, this, &TFormDemoteOption::ListBoxSelect);
  connect(buttonOK_, &QPushButton::clicked, this, &TFormDemoteOption::ButtonOKClick);
  connect(buttonCancel_, &QPushButton::clicked, this, &QDialog::close);
  SetMap(map);
}

TFormDemoteOption::~TFormDemoteOption() = default;

TDemoteChooser TFormDemoteOption::Chooser(QWidget* owner) {
  return [owner](std::int32_t position, std::uint8_t targetMode,
                 const TZRMap& current) -> std::unique_ptr<TDemoteTableSelectionList> {
    // The form lives on the stack for one call, with the axes and kind fixed to the map editor's
    // fuel table.
    TFormDemoteOption form(owner, TMapEditorRules::RowAxisId, TMapEditorRules::ColumnAxisId,
                           TMapEditorRules::FuelKind, position, &current, targetMode);
    // Returns null when the dialog was closed without OK.
    if (!form.Execute()) return nullptr;
    // The result is rebuilt over `current`, not over the dialog's own map copy, which is destroyed
    // along with the form.
    return form.SelectionsOver(current);
  };
}

QString TFormDemoteOption::ModeName(std::uint8_t mode) {
  switch (mode) {
    case ZRModeBasic:
      return Translated(QStringLiteral("Basic"));
    case ZRModeCylinder:
      return Translated(QStringLiteral("Cylinder Advanced"));
    case ZRModeGear:
      return Translated(QStringLiteral("Gear Advanced"));
    case ZRModeCylinderAndGear:
      return Translated(QStringLiteral("Cylinder and Gear Advanced"));
    default:
      return Translated(QStringLiteral("Unknown"));
  }
}

void TFormDemoteOption::SetMap(const TZRMap* map) {
  Map.reset();
  if (map == nullptr) return;
  // The map is copied, so the sections are built from the map as it was when SetMap was called.
  Map = std::make_unique<TZRMap>(*map);
  const TZRDeviceMap* tuner = Map->TunerMap();
  // Without a tuner map, the current mode is taken as 0.
  CurrentMode = tuner != nullptr ? tuner->PositionMode(Position, Kind, RowAxisId, ColumnAxisId) : 0;
  labelPosition_->setText(Translated(QStringLiteral("Map Position ")) + QString::number(Position));
  labelFrom_->setText(Translated(QStringLiteral("Demoting from '")) + ModeName(CurrentMode) + QStringLiteral("'"));
  labelTo_->setText(Translated(QStringLiteral("To '")) + ModeName(TargetMode) + QStringLiteral("'."));
}

void TFormDemoteOption::showEvent(QShowEvent* event) {
  TFormBase::showEvent(event);
  // FormShow runs after the base class has placed the dialog. It rebuilds the sections on every
  // show, so choices made before a hide are dropped.
  FormShow();
}

void TFormDemoteOption::FormShow() {
  {
    // Removing tabs emits currentChanged, which would run TabControlChange against a list about to
    // be replaced.
    const QSignalBlocker blocker(tabControl_);
    while (tabControl_->count() > 0) tabControl_->removeTab(0);
  }
  listBox_->clear();
  Selections = Map ? BuildSections(*Map) : std::make_unique<TDemoteTableSelectionList>();
  {
    const QSignalBlocker blocker(tabControl_);
    for (const TDemoteTableSelection* section : Selections->Hold())
      tabControl_->addTab(SectionName(*section));
  }
  // Called directly because the signals were blocked while the tabs were added, so the first
  // section's tables are listed now.
  TabControlChange();
}

std::unique_ptr<TDemoteTableSelectionList> TFormDemoteOption::BuildSections(const TZRMap& map) const {
  auto sections = std::make_unique<TDemoteTableSelectionList>();
  const TZRDeviceMap* tuner = map.TunerMap();
  const TZRPosition* position = tuner != nullptr ? tuner->Positions.Find(Position) : nullptr;
  // No tuner map or no table at this position gives no sections, so no tabs appear and OK asks
  // nothing.
  if (position == nullptr) return sections;
  TZRTableID probe;
  probe.Position = Position;
  probe.ColumnAxisId = ColumnAxisId;
  probe.RowAxisId = RowAxisId;
  probe.Kind = Kind;
  probe.ModuleId = ZRModuleTuner;
  // Basic has one section for every cylinder; Cylinder Advanced one per
  // fuel output, for the cylinder it serves.
  std::vector<TZRTableID> ids;
  // Target modes other than Basic and Cylinder produce no ids, and therefore no sections.
  if (TargetMode == ZRModeBasic) ids.push_back(probe);
  if (TargetMode == ZRModeCylinder) {
    // The loop runs over both limits: six cylinders give four sections. Output j's associated
    // cylinder gets its flag set in that section's id.
    for (int j = 0; j < tuner->Layout.Cylinders() && j < kMaxCylinderSections; ++j) {
      TZRTableID id = probe;
      id.SetCylinderFlag(tuner->Layout.AssociatedCylinder(j), 1);
      ids.push_back(id);
    }
  }
  // Only the tables a section's new table can take values from: of the
  // kind, over the axes, serving the section's cylinder.
  for (const TZRTableID& id : ids) {
    auto section = std::make_unique<TDemoteTableSelection>();
    section->Id = std::make_unique<TZRTableID>(id);
    for (TZRTableData* table : position->Tables.Hold()) {
      if (table->GetId().Covers(id, false)) section->AddTable(*table);
    }
    sections->Add(std::move(section));
  }
  return sections;
}

QString TFormDemoteOption::SectionName(const TDemoteTableSelection& section) {
  // The name comes from the first cylinder flag that is set, counted from 1: flag 2 gives
  // "Cylinder 3". A missing id or no flag set gives "Basic".
  for (int c = 0; section.Id && c < TZRTableID::CylinderFlagCount; ++c) {
    if (section.Id->CylinderFlag(c) != 0) return Translated(QStringLiteral("Cylinder ")) + QString::number(c + 1);
  }
  return Translated(QStringLiteral("Basic"));
}

std::unique_ptr<TDemoteTableSelectionList> TFormDemoteOption::SelectionsOver(const TZRMap& map) const {
  std::unique_ptr<TDemoteTableSelectionList> result = BuildSections(map);
  // Sections and tables are paired by index, on the assumption that both lists were built from the
  // same position in the same order. Entries beyond the shorter list keep the value BuildSections
  // gave them.
  for (int s = 0; s < result->Count() && s < Selections->Count(); ++s) {
    const TDemoteTableList& chosen = Selections->Get(s)->Tables;
    TDemoteTableList& tables = result->Get(s)->Tables;
    for (int t = 0; t < tables.Count() && t < chosen.Count(); ++t)
      tables.Get(t)->Selected = chosen.Get(t)->Selected;
  }
  return result;
}

QString TFormDemoteOption::LineText(const TZRTableData& table) const {
  const QString cylinder = QString::fromStdString(table.CylinderText());
  const QString gear = QString::fromStdString(table.GearText());
  // In Basic mode, and in any mode not listed, every line has empty text.
  switch (CurrentMode) {
    case ZRModeCylinder:
      return Translated(QStringLiteral("Table ")) + cylinder;
    case ZRModeGear:
      return Translated(QStringLiteral("Table ")) + gear;
    case ZRModeCylinderAndGear:
      return Translated(QStringLiteral("Table ")) + cylinder + QStringLiteral(" ") + gear;
    default:
      return QString();
  }
}

void TFormDemoteOption::TabControlChange() {
  // The blocker keeps addItem and setSelected from running ListBoxSelect, which would write a
  // half-built list selection back into the Selected flags.
  const QSignalBlocker blocker(listBox_);
  listBox_->clear();
  // With no tabs the index is -1; a null section leaves the list empty.
  const TDemoteTableSelection* section = Selections->Get(tabControl_->currentIndex());
  if (section == nullptr) return;
  for (const TDemoteTable* table : section->Tables.Hold()) listBox_->addItem(LineText(*table->Table));
  // List rows and the section's tables share indices because the rows were just added from those
  // tables in order.
  for (int i = 0; i < listBox_->count(); ++i)
    listBox_->item(i)->setSelected(section->Tables.Get(i)->Selected);
}

void TFormDemoteOption::ListBoxSelect() {
  const TDemoteTableSelection* section = Selections->Get(tabControl_->currentIndex());
  if (section == nullptr) return;
  for (int i = 0; i < listBox_->count() && i < section->Tables.Count(); ++i) {
    // Writes each row's selection into the matching table's Selected flag, so the choice survives
    // a tab switch.
    section->Tables.Get(i)->Selected = listBox_->item(i)->isSelected();
  }
}

void TFormDemoteOption::ButtonOKClick() {
  QStringList unselected;
  for (int s = 0; s < Selections->Count(); ++s) {
    // Tab s names section s, because FormShow adds the tabs in the order of Selections.
    if (Selections->Get(s)->SelectedCount() == 0) unselected << tabControl_->tabText(s);
  }
  if (!unselected.isEmpty()) {
    QString text = Translated(QStringLiteral("The following sections do not have a selection:\r\n\r\n"));
    for (const QString& name : unselected) text += QStringLiteral("   - ") + name + QStringLiteral("\r\n");
    text += Translated(QStringLiteral("\r\nThese sections will result with zero tables.\r\nDo you wish to continue?"));
    // Answering no leaves the dialog open; answering yes accepts, even with sections that have
    // zero tables.
    if (!TQuestions::Current().Ask(text)) return;
  }
  // ModalOK is set before close so that Execute returns true.
  ModalOK = true;
  close();
}
