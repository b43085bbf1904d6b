/*
 * Keeps its own copy of a map and shows one tab for each position of that map's tuner map, in
 * number order; each tab's data holds the position number. The selected position's notes appear in
 * a plain-text memo. Text typed there is written into the copy's position, and NotesEdited is
 * emitted. The showing_ flag keeps text the code sets from counting as an edit. Without
 * SWSettings, the notes count as visible.
 */
#include "workspace/notesmanager.h"

#include "map/model/zrmap.h"
#include "shell/core/swsettings.h"
#include "shell/widgets/core.h"

#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTabBar>

TNotesManager::TNotesManager(QTabBar* tabs, QPlainTextEdit* memo, QObject* parent)
    : QObject(parent), tabs_(tabs), memo_(memo) {
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    if (index >= 0) ShowNotes(tabs_->tabData(index).toInt());
  });
  connect(memo_, &QPlainTextEdit::textChanged, this, &TNotesManager::MemoChanged);
  RebuildTabs();
}

TNotesManager::~TNotesManager() = default;

void TNotesManager::SetMap(const TZRMap* map) {
  // The map is copied, so notes typed here change only the copy and never `map`.
  notesMap_ = map ? std::make_unique<TZRMap>(*map) : nullptr;
  RebuildTabs();
}

bool TNotesManager::NotesVisible() const { return SWSettings ? SWSettings->GetShowNotes() : true; }

void TNotesManager::SetNotesVisible(bool visible) {
  if (SWSettings) SWSettings->SetShowNotes(visible);
  emit NotesVisibleChanged();
}

void TNotesManager::SelectPositionTab(int number) {
  for (int i = 0; i < tabs_->count(); ++i) {
    if (tabs_->tabData(i).toInt() == number) {
      tabs_->setCurrentIndex(i);
      return;
    }
  }
}

QString TNotesManager::GetNote(int number) const {
  const TZRDeviceMap* tuner = notesMap_ ? notesMap_->TunerMap() : nullptr;
  const TZRPosition* position = tuner ? tuner->Positions.Find(number) : nullptr;
  return position ? QString::fromStdString(position->Notes) : QString();
}

void TNotesManager::RebuildTabs() {
  {
    // The blocker stops currentChanged from running ShowNotes for every tab removed and added; a
    // single ShowNotes runs after the rebuild instead.
    const QSignalBlocker quiet(tabs_);
    while (tabs_->count() > 0) tabs_->removeTab(0);
    if (TZRDeviceMap* tuner = notesMap_ ? notesMap_->TunerMap() : nullptr) {
      tuner->Positions.SortByNumber();
      for (const TZRPosition* position : tuner->Positions.Hold())
        tabs_->setTabData(tabs_->addTab(QStringLiteral("Map %1").arg(position->Number)), position->Number);
    }
  }
  // After the rebuild, the current tab is the first one added; with no tabs, SelectedPosition
  // gives 0.
  ShowNotes(SelectedPosition());
}

void TNotesManager::ShowNotes(int number) {
  // setPlainText emits textChanged. Without the flag, MemoChanged would write the shown note back
  // and emit NotesEdited although nothing was typed.
  showing_ = true;
  memo_->setPlainText(GetNote(number));
  showing_ = false;
}

void TNotesManager::MemoChanged() {
  if (showing_ || notesMap_ == nullptr) return;
  TZRDeviceMap* tuner = notesMap_->TunerMap();
  TZRPosition* position = tuner ? tuner->Positions.Find(SelectedPosition()) : nullptr;
  if (position == nullptr) return;
  position->Notes = memo_->toPlainText().toStdString();
  emit NotesEdited();
}

int TNotesManager::SelectedPosition() const {
  const int index = tabs_->currentIndex();
  return index >= 0 ? tabs_->tabData(index).toInt() : 0;
}
