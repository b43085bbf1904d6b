// The map history beside the grid: the revisions of the connected module
// (or of every module and file when none is connected), newest first, each
// with what it changed against the one before; and the history of one cell
// ("blame"): every revision in which its value changed. The window acts on
// the chosen revision (compare it over the grid, open it) through the
// dock's signals.
#pragma once

#include <QDockWidget>
#include <QString>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;
class THistoryStore;
struct THistoryCellEvent;

class THistoryDock : public QDockWidget {
  Q_OBJECT

 public:
  explicit THistoryDock(QWidget* parent = nullptr);

  // The store (not owned; null while the history is off) and whose
  // revisions to list (empty: all). Both list anew.
  void SetStore(THistoryStore* store);
  void SetSerial(const QString& serial);
  // Lists the revisions anew (after one was recorded).
  void Refresh();
  // Shows the events of one cell, titled `cell` ("Fuel, position 1, 3000 RPM
  // × 20 %").
  void ShowCellHistory(const QString& cell, const std::vector<THistoryCellEvent>& events);

  [[nodiscard]] std::optional<qint64> SelectedRevision() const;
  QTreeWidget* RevisionList() const { return revisions_; }
  QTreeWidget* CellList() const { return cellEvents_; }
  QPushButton* ButtonCompare() const { return compare_; }
  QPushButton* ButtonOpen() const { return open_; }
  QPushButton* ButtonCellHistory() const { return cellHistory_; }

 signals:
  void CompareRequested(qint64 revision);
  void OpenRequested(qint64 revision);
  // The history of the grid's selected cell is asked for.
  void CellHistoryRequested();

 private:
  void UpdateButtons();

  THistoryStore* store_ = nullptr;
  QString serial_;
  QLabel* state_;
  QTreeWidget* revisions_;
  QPushButton* compare_;
  QPushButton* open_;
  QPushButton* cellHistory_;
  QLabel* cellTitle_;
  QTreeWidget* cellEvents_;
};
