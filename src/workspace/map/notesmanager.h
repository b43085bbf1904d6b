// The free-text notes a map keeps per map position, in the notes tab bar
// and memo under the table grid: one tab per position ("Map <n>"), the memo
// showing and editing the selected position's notes. The notes are edited
// in the manager's own copy of the map; NotesEdited tells the owner to copy
// them into its map (GetNote). Also the "Show Notes" preference. While
// the user types, a count in the memo's corner shows how many characters
// the notes have and how many the module keeps.
//
// All calls come on the GUI thread.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QTabBar;
class TZRMap;

class TNotesManager : public QObject {
  Q_OBJECT

 public:
  TNotesManager(QTabBar* tabs, QPlainTextEdit* memo, QObject* parent = nullptr);
  ~TNotesManager() override;

  // Replaces the notes map with a copy of `map` (or none) and rebuilds the tabs.
  void SetMap(const TZRMap* map);
  const TZRMap* NotesMap() const { return notesMap_.get(); }

  // The "Show Notes" setting; shown when there are no settings.
  bool NotesVisible() const;
  void SetNotesVisible(bool visible);

  // The tabs' captions in the language chosen now.
  void TranslateTabs();

  // Selects the first tab of position `number`; nothing when there is none.
  void SelectPositionTab(int number);
  // The notes of position `number` in the notes map; "" when there is none.
  QString GetNote(int number) const;

  // The count in the memo's corner: "<characters> / <limit>".
  const QLabel* CountLabel() const { return count_; }

  // How many characters of a position's notes a module keeps: 127 on a
  // tuner module, 255 on the older modules and in map files.
  static int NotesLimit(std::uint8_t moduleId);
  // Before `map` is sent: when the module would cut the notes of a
  // position, says which and asks whether to send them cut (TQuestions).
  // True when nothing is cut or the user answers "Yes".
  static bool ConfirmNotesCut(const TZRMap& map);

 signals:
  void NotesVisibleChanged();
  // The user changed the notes of the selected tab's position.
  void NotesEdited();

 private:
  void RebuildTabs();
  void ShowNotes(int number);
  void MemoChanged();
  // The position the selected tab carries; 0 with no tab selected.
  int SelectedPosition() const;
  void ShowCount();
  void ShowOnDarkGround();
  void PlaceCount();
  bool eventFilter(QObject* watched, QEvent* event) override;

  QTabBar* tabs_;
  QPlainTextEdit* memo_;
  QLabel* count_;
  std::unique_ptr<TZRMap> notesMap_;
  // Set while the memo is filled by the manager itself, so that showing
  // notes never stores them (a map with a position 0 would lose its notes
  // when the tabs are rebuilt and no tab is selected yet).
  bool showing_ = false;
};
