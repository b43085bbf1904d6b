// Find by condition in the played log, a bar of the log graphs dock: a
// condition over the log's channels (logmath/logcondition.h), typed and
// found with Enter; Next and Previous (F3 and Shift+F3 in the dock) move
// the player to the start of the next or previous span where it holds.
// The bar shows how many spans, rows and seconds it holds, or what is
// wrong with the condition and where. The spans go to the graphs to be
// shaded (SpansChanged); with "Filter" ticked the per-cell tables and the
// scatter count only the rows where it holds (FilterChanged).
//
// The player is not owned and must outlive the bar. All calls come on the
// GUI thread.
#pragma once

#include "logmath/logcondition.h"

#include <QWidget>

#include <cstdint>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class TDataLogPlayer;

class TDataLogFindBar : public QWidget {
  Q_OBJECT

 public:
  explicit TDataLogFindBar(TDataLogPlayer* player, QWidget* parent = nullptr);

  QLineEdit* ConditionEdit() const { return conditionEdit_; }
  QToolButton* NextButton() const { return nextButton_; }
  QToolButton* PreviousButton() const { return previousButton_; }
  QCheckBox* FilterBox() const { return filterBox_; }
  QLabel* ResultLabel() const { return resultLabel_; }

  // What the last find found; empty without a condition or a log.
  [[nodiscard]] const TLogFind& Found() const { return find_; }
  // Finds the condition again, over the log as it is now (opened, or its
  // formula channels changed).
  void Refresh();
  // Move the player to the next or previous span's first row; false when
  // there is none (the player stays).
  bool Next();
  bool Previous();

 signals:
  // The spans where the condition holds, to be shaded; empty for none.
  void SpansChanged(const std::vector<std::pair<double, double>>& spans);
  // One flag a row to count only the rows where it holds, or empty for
  // all rows.
  void FilterChanged(const std::vector<std::uint8_t>& rows);

 private:
  void Search();
  bool MoveTo(int span);
  void Publish();

  TDataLogPlayer* player_;
  QLineEdit* conditionEdit_;
  QToolButton* previousButton_;
  QToolButton* nextButton_;
  QCheckBox* filterBox_;
  QLabel* resultLabel_;
  TLogFind find_;
  // The condition the find was made for.
  QString found_;
};
