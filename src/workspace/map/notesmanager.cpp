/*
 * Keeps a private copy of the map and shows the positions of its tuner map as tabs, sorted by
 * number, each tab carrying its position number as tab data. Selecting a tab loads that position's
 * notes into the memo. The user's edits are written back into the copy and announced with
 * NotesEdited; the manager's own loads are kept out by the showing_ flag. A label over the memo's
 * viewport shows the byte count against the module's limit and moves on each viewport resize.
 * Until SetMap is given a map, the tab bar is empty and the memo blank.
 */
#include "workspace/map/notesmanager.h"

#include "dialogs/questions.h"
#include "map/model/zrmap.h"
#include "map/transfer/zrmaptransferdevice.h"
#include "shell/core/swsettings.h"
#include "shell/widgets/core.h"
#include "shell/widgets/swsetup.h"

#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTabBar>

namespace {

// Built from the number each time, so TranslateTabs can redo a caption from the tab data alone.
QString TabCaption(int number) { return Translated(QStringLiteral("Map %1")).arg(number); }

}  // namespace

// The count label is a child of the memo, so it is drawn over the text. A tab index of -1 (the bar
// emptied) loads nothing.
TNotesManager::TNotesManager(QTabBar* tabs, QPlainTextEdit* memo, QObject* parent)
    : QObject(parent), tabs_(tabs), memo_(memo), count_(new QLabel(memo)) {
  // Clicks pass through the label to the memo, so the count never blocks placing the cursor in
  // that corner.
  count_->setAttribute(Qt::WA_TransparentForMouseEvents);
  ShowOnDarkGround();
  // The filter goes on the viewport, not the memo, because the viewport's resizes are what move
  // the text area.
  memo_->viewport()->installEventFilter(this);
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    if (index >= 0) ShowNotes(tabs_->tabData(index).toInt());
  });
  connect(memo_, &QPlainTextEdit::textChanged, this, &TNotesManager::MemoChanged);
  // With no map yet, this only empties the tabs and the memo.
  RebuildTabs();
}

TNotesManager::~TNotesManager() = default;

void TNotesManager::ShowOnDarkGround() {
  // The theme's texts are light: the memo and the tabs are drawn on its dark
  // background rather than the platform's white, where they could not be read.
  const TSWSetup builtIn;
  // With no setup loaded, a default-constructed TSWSetup supplies the colours.
  const TSWSetup& theme = SWSetup ? *SWSetup : builtIn;
  memo_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; }")
                           .arg(theme.ButtonColor.name(), theme.TextColor.name(), theme.GroupBevelLightColor.name()));
  QPalette dark = tabs_->palette();
  for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base})
    dark.setColor(role, theme.ButtonColor);
  dark.setColor(QPalette::Light, theme.BackgroundLightColor);
  tabs_->setPalette(dark);
}

void TNotesManager::SetMap(const TZRMap* map) {
  // Edits stay in this copy until the owner reads them back through GetNote; a null map leaves no
  // tabs.
  notesMap_ = map ? std::make_unique<TZRMap>(*map) : nullptr;
  RebuildTabs();
}

int TNotesManager::NotesLimit(std::uint8_t moduleId) {
  // The module's field holds the text and its closing zero byte.
  return moduleId == ZRModuleTuner ? TZRMapTransferDevice::NotesSizeTuner - 1
                                   : TZRMapTransferDevice::NotesSizeDo5 - 1;
}

bool TNotesManager::ConfirmNotesCut(const TZRMap& map) {
  QStringList cut;
  // Each device map is checked against its own module's limit, and each over-long position adds
  // one line to the question. Length is the stored string's size, as in ShowCount.
  for (const TZRDeviceMap* deviceMap : map.DeviceMaps.Hold()) {
    const int limit = NotesLimit(deviceMap->ModuleId);
    for (const TZRPosition* position : deviceMap->Positions.Hold())
      if (position->Notes.size() > static_cast<std::size_t>(limit))
        cut << Translated(QStringLiteral("The notes of position %1 have %2 characters; the module keeps %3."))
                   .arg(position->Number)
                   .arg(position->Notes.size())
                   .arg(limit);
  }
  // Nothing over any limit: no question is asked.
  if (cut.isEmpty()) return true;
  return TQuestions::Current().Ask(cut.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n") +
                                   Translated(QStringLiteral("Do you wish to send the notes cut to that length?")));
}

// With no settings, the notes count as shown, and SetNotesVisible stores nothing but still emits
// NotesVisibleChanged.
bool TNotesManager::NotesVisible() const { return SWSettings ? SWSettings->GetShowNotes() : true; }

void TNotesManager::SetNotesVisible(bool visible) {
  if (SWSettings) SWSettings->SetShowNotes(visible);
  emit NotesVisibleChanged();
}

void TNotesManager::SelectPositionTab(int number) {
  // The first tab whose number matches wins; an unknown number leaves the current tab as it is.
  for (int i = 0; i < tabs_->count(); ++i) {
    if (tabs_->tabData(i).toInt() == number) {
      tabs_->setCurrentIndex(i);
      return;
    }
  }
}

QString TNotesManager::GetNote(int number) const {
  // Only the tuner map's positions are read; no other device map has tabs.
  const TZRDeviceMap* tuner = notesMap_ ? notesMap_->TunerMap() : nullptr;
  const TZRPosition* position = tuner ? tuner->Positions.Find(number) : nullptr;
  return position ? QString::fromStdString(position->Notes) : QString();
}

void TNotesManager::RebuildTabs() {
  {
    // Blocked, the bar emits no currentChanged for each tab removed or added; the single ShowNotes
    // after the block shows the tab selected at the end.
    const QSignalBlocker quiet(tabs_);
    while (tabs_->count() > 0) tabs_->removeTab(0);
    if (TZRDeviceMap* tuner = notesMap_ ? notesMap_->TunerMap() : nullptr) {
      // Sorting the copy in place gives the tabs ascending position numbers.
      tuner->Positions.SortByNumber();
      for (const TZRPosition* position : tuner->Positions.Hold())
        tabs_->setTabData(tabs_->addTab(TabCaption(position->Number)), position->Number);
    }
  }
  // The first tab added to an empty bar becomes current, so this shows the lowest-numbered
  // position; with no tabs, it clears the memo.
  ShowNotes(SelectedPosition());
}

void TNotesManager::TranslateTabs() {
  // Only the captions change; data and order stay, so the selection survives.
  for (int i = 0; i < tabs_->count(); ++i) tabs_->setTabText(i, TabCaption(tabs_->tabData(i).toInt()));
}

void TNotesManager::ShowNotes(int number) {
  // setPlainText emits textChanged; the flag makes MemoChanged ignore it.
  showing_ = true;
  memo_->setPlainText(GetNote(number));
  showing_ = false;
  // Run after the flag is cleared, because MemoChanged returned early and did not update the
  // count.
  ShowCount();
}

void TNotesManager::ShowCount() {
  const TZRDeviceMap* tuner = notesMap_ ? notesMap_->TunerMap() : nullptr;
  // The count is shown only while the selected tab's position exists in the tuner map.
  const bool shown = tuner && tuner->Positions.Find(SelectedPosition());
  count_->setVisible(shown);
  if (!shown) return;
  // Counted as stored and sent: the module's limit is one of bytes.
  const int length = static_cast<int>(memo_->toPlainText().toStdString().size());
  const int limit = NotesLimit(tuner->ModuleId);
  const bool over = length > limit;
  count_->setText(QStringLiteral("%1 / %2").arg(length).arg(limit));
  count_->setProperty("over", over);
  count_->setStyleSheet(over ? QStringLiteral("QLabel { background: #c00000; color: #ffffff; padding: 1px 4px; }")
                             : QStringLiteral("QLabel { background: #000000; color: #c0c0c0; padding: 1px 4px; }"));
  count_->setToolTip(over ? Translated(QStringLiteral("The module keeps only the first %1 characters.")).arg(limit)
                          : QString());
  // Sized to the new text first, so PlaceCount aligns its right edge correctly.
  count_->adjustSize();
  PlaceCount();
}

void TNotesManager::PlaceCount() {
  // In the lower right corner of the text, clear of the scroll bar.
  const QRect text = memo_->viewport()->geometry();
  // For example, a viewport spanning x 2 to 301 and a label 60 wide gives left 301 - 60 + 1 = 242,
  // so the label's right edge meets the viewport's.
  count_->move(text.right() - count_->width() + 1, text.bottom() - count_->height() + 1);
  count_->raise();
}

bool TNotesManager::eventFilter(QObject* watched, QEvent* event) {
  // The viewport's own resize: by then its place in the memo is known.
  if (watched == memo_->viewport() && event->type() == QEvent::Resize) PlaceCount();
  // The base result never consumes the event, so the viewport still handles its own resize.
  return QObject::eventFilter(watched, event);
}

void TNotesManager::MemoChanged() {
  if (showing_ || notesMap_ == nullptr) return;
  TZRDeviceMap* tuner = notesMap_->TunerMap();
  TZRPosition* position = tuner ? tuner->Positions.Find(SelectedPosition()) : nullptr;
  // With no tab selected, or a number missing from the tuner map, the edit is not stored.
  if (position == nullptr) return;
  position->Notes = memo_->toPlainText().toStdString();
  ShowCount();
  emit NotesEdited();
}

int TNotesManager::SelectedPosition() const {
  const int index = tabs_->currentIndex();
  return index >= 0 ? tabs_->tabData(index).toInt() : 0;
}
