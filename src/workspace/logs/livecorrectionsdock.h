// Fuel corrections live while recording: a dock over the fuel table shown
// in the grid that fills in, cell by cell, the suggestion, the weighted
// hits and the error from the rows recorded so far (the same engine as the
// suggestions window, on the rows of the recording's latest map), at most
// once a second. A cell stays grey until it has the minimum of weighted
// hits, then takes the colour of its error; a cell without hits is blank.
// "Apply" writes the suggestions into the table as one edit (one undo
// step) at any time; "Send Map" asks the window to send the map, with its
// usual backup and verify.
//
// The rows ran on the table's values as they were when the recording (or
// its latest map section) began: those values are kept, and each cell's
// suggestion is made from them, so that Apply does not correct a cell
// twice while the module still runs the old map.
//
// The rows are shared with the recorder's row hook (TLiveLogRows); each
// refresh takes a copy of them, so the recording thread never waits long.
// The table and the device map are not owned; the owner sets them again
// (or null) before they go. GUI thread only.
#pragma once

#include <QDockWidget>

#include <memory>
#include <vector>

#include "logmaps/logfuelsuggestion.h"
#include "map/model/zrcellchange.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;
class TLiveLogRows;
class TZRDeviceMap;
class TZRTableData;

class TLiveCorrectionsDock : public QDockWidget {
  Q_OBJECT

 public:
  static constexpr int RefreshInterval = 1000;  // milliseconds

  explicit TLiveCorrectionsDock(QWidget* parent = nullptr);
  ~TLiveCorrectionsDock() override;

  // The rows of the recording that runs, or null when none does (the last
  // figures stay).
  void SetRows(std::shared_ptr<const TLiveLogRows> rows);
  void SetTable(TZRTableData* table, const TZRDeviceMap* deviceMap);
  // Computes the corrections of the rows so far and shows them (what the
  // timer does every RefreshInterval while rows come).
  void Refresh();

  [[nodiscard]] const logmaps::TLogFuelSuggestion& Suggestion() const { return suggestion_; }
  QTableWidget* Grid() const { return grid_; }
  QLabel* NoteLabel() const { return noteLabel_; }
  QPushButton* ApplyButton() const { return applyButton_; }
  QPushButton* SendButton() const { return sendButton_; }

 signals:
  void ApplySuggestions(TZRTableData* table, std::vector<TZRCellChange> changes);
  void SendMapRequested();
  // After each refresh.
  void Refreshed();

 private:
  void ShowGrid();
  [[nodiscard]] QString Note() const;

  std::shared_ptr<const TLiveLogRows> rows_;
  TZRTableData* table_ = nullptr;
  const TZRDeviceMap* deviceMap_ = nullptr;
  logmaps::TLogFuelSuggestion suggestion_;
  // The table's values the rows of the latest map section ran on, and how
  // many sections there were when they were taken.
  std::unique_ptr<TZRTableData> logged_;
  std::size_t loggedSections_ = 0;
  int refreshedRows_ = -1;  // rows at the last refresh
  QTableWidget* grid_ = nullptr;
  QLabel* noteLabel_ = nullptr;
  QPushButton* applyButton_ = nullptr;
  QPushButton* sendButton_ = nullptr;
  QTimer* timer_ = nullptr;
};
