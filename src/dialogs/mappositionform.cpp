/*
 * Lets the user pick a map position number: in target mode the fixed numbers 1 to 10, each marked
 * Occupied or Empty when a device map is given, otherwise the numbers of the positions the map
 * holds. Choose runs the dialog modally and returns the number when OK or a double click closed it
 * with a selection, else nullopt. Each list item keeps its number under Qt::UserRole, which
 * SelectedNumber reads back, with -1 for no selection, which keeps OK disabled.
 */
#include "dialogs/mappositionform.h"

#include "dialogs/questions.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "components/gradientpanel.h"
#include "dialogs/dialogparts.h"
#include "map/model/zrdevicemap.h"
#include "shell/widgets/core.h"

namespace {

// Target mode offers the numbers 1 to 10.
constexpr std::int32_t kFirstTarget = 1;
// Inclusive upper bound of the target loop in FormShow.
constexpr std::int32_t kLastTarget = 10;

}  // namespace

TFormMapPosition::TFormMapPosition(QWidget* owner, const TZRDeviceMap* deviceMap)
    : TFormBase(owner), deviceMap_(deviceMap) {
  setWindowTitle(Translated(QStringLiteral("Map Position")));
  resize(366, 277);
  auto* group = new QGroupBox(Translated(QStringLiteral("Select Map Position")), PanelMain());
  listBox_ = new QListWidget(group);
  listBox_->setSelectionMode(QAbstractItemView::SingleSelection);
  StyleThemeList(listBox_);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(listBox_);
  buttonOK_ = new QPushButton(Translated(QStringLiteral("OK")), PanelMain());
  buttonOK_->setDefault(true);
  buttonOK_->setEnabled(false);
  buttonCancel_ = new QPushButton(Translated(QStringLiteral("Cancel")), PanelMain());
  QHBoxLayout* buttons = ButtonRow(nullptr, buttonOK_, buttonCancel_);
  auto* layout = new QVBoxLayout(PanelMain());
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(group, 1);
  layout->addLayout(buttons);

  connect(listBox_, &QListWidget::itemSelectionChanged, this, &TFormMapPosition::ListBoxSelect);
  connect(listBox_, &QListWidget::itemDoubleClicked, this, &TFormMapPosition::ListBoxDoubleClick);
  connect(buttonOK_, &QPushButton::clicked, this, &TFormMapPosition::ButtonOKClick);
  connect(buttonCancel_, &QPushButton::clicked, this, &QDialog::close);
}

TFormMapPosition::~TFormMapPosition() = default;

std::optional<std::int32_t> TFormMapPosition::Choose(QWidget* owner, const TZRDeviceMap* deviceMap,
                                                     bool targetMode) {
  TFormMapPosition form(owner, deviceMap);
  // Set before Execute because the list is built in showEvent, which reads TargetMode.
  form.TargetMode = targetMode;
  const bool chosen = form.Execute();
  ReturnKeyboard(owner);
  // A negative ChosenPosition yields nullopt even after an accepted dialog.
  if (!chosen || form.ChosenPosition < 0) return std::nullopt;
  return form.ChosenPosition;
}

void TFormMapPosition::showEvent(QShowEvent* event) {
  TFormBase::showEvent(event);
  FormShow();
}

void TFormMapPosition::FormShow() {
  listBox_->clear();
  // In target mode without a device map the ten numbers show with no suffix.
  if (TargetMode) {
    for (std::int32_t n = kFirstTarget; n <= kLastTarget; ++n) {
      QString suffix;
      if (deviceMap_ != nullptr) {
        suffix = deviceMap_->Positions.Find(n) != nullptr ? Translated(QStringLiteral("  [Occupied]"))
                                                          : Translated(QStringLiteral("  [Empty]"));
      }
      AddItem(n, suffix);
    }
  } else if (deviceMap_ != nullptr) {
    for (const TZRPosition* position : deviceMap_->Positions.Hold()) AddItem(position->Number, QString());
  }
  // The first position is chosen until the user picks another: OK and
  // Return work at once.
  if (listBox_->count() > 0) listBox_->setCurrentRow(0);
  listBox_->setFocus();
  // Called directly so OK's state matches the new list even when no selection signal fired, as
  // with an empty list.
  ListBoxSelect();
}

void TFormMapPosition::AddItem(std::int32_t number, const QString& suffix) {
  auto* item = new QListWidgetItem(Translated(QStringLiteral("Map Position ")) + QString::number(number) + suffix);
  item->setData(Qt::UserRole, number);
  listBox_->addItem(item);
}

std::int32_t TFormMapPosition::SelectedNumber() const {
  const QList<QListWidgetItem*> selected = listBox_->selectedItems();
  // Single selection mode allows at most one selected item, so the first one is the choice.
  return selected.isEmpty() ? -1 : selected.front()->data(Qt::UserRole).toInt();
}

void TFormMapPosition::ListBoxSelect() { buttonOK_->setEnabled(SelectedNumber() >= 0); }

// OK is enabled only while a position is selected, so ChosenPosition gets a number of 0 or more
// here.
void TFormMapPosition::ButtonOKClick() {
  ModalOK = true;
  ChosenPosition = SelectedNumber();
  close();
}

void TFormMapPosition::ListBoxDoubleClick(QListWidgetItem*) {
  // A double click does not pass through OK's enabled state, so the selection is checked here.
  if (SelectedNumber() < 0) return;
  ChosenPosition = SelectedNumber();
  ModalOK = true;
  close();
}
