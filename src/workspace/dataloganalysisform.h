// The tool window over a data log and the table the grid shows: which
// logged channel the cell statistics average (the wide-band AFR, say),
// what the grid shows (the values, the log statistics or the suggested
// values), and the suggested fuel corrections with their options: the
// target (the position's Target AFR table where the map has one, else a
// constant), the rows a cell needs and the largest change. "Apply
// Suggestions" hands the changes to the owner as one edit; the same log
// then suggests nothing more for that table, as it was recorded before the
// change.
//
// Edits of the table's values (through the model) refresh the suggestions
// once the edit is done, however many cells it changed.
//
// The log, the table and the device map are not owned; the owner sets them
// again (or null) before they go. All calls come on the GUI thread.
#pragma once

#include "map/build/zrcellcorrections.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTimer;
class TDataLogReader;
class TDataLogStatisticsOverlay;
class TCellChangesOverlay;
class TZRDeviceMap;
class TZRTableData;
class TZRTableModel;

class TDataLogAnalysisForm : public QWidget {
  Q_OBJECT

 public:
  // What the grid shows while the form is open.
  enum class Shows { Values, Statistics, Suggestions };
  // The channel averaged by default: the wide-band "AF2 - AFR 0".
  static constexpr std::int64_t DefaultChannel = 224;

  // `model` is the grid's table model, the overlays go there.
  explicit TDataLogAnalysisForm(TZRTableModel* model, QWidget* parent = nullptr);
  ~TDataLogAnalysisForm() override;

  void SetLog(const TDataLogReader* log);
  // The table the grid shows now and the device map it belongs to (for its
  // Target AFR table), or null.
  void SetTable(TZRTableData* table, const TZRDeviceMap* deviceMap);
  void SetShows(Shows shows);
  [[nodiscard]] Shows CurrentShows() const;
  // Computes the statistics and suggestions again (after the table or the
  // options changed) and shows them.
  void Refresh();

  [[nodiscard]] const std::vector<TZRCellChange>& Suggestions() const { return suggestions_; }
  [[nodiscard]] TZRCorrectionOptions Options() const;
  [[nodiscard]] const TZRTableData* TargetTable() const;

  QComboBox* ChannelBox() const { return channelBox_; }
  QComboBox* ShowBox() const { return showBox_; }
  QRadioButton* TargetTableButton() const { return targetTableButton_; }
  QRadioButton* TargetConstantButton() const { return targetConstantButton_; }
  QDoubleSpinBox* TargetSpin() const { return targetSpin_; }
  QSpinBox* MinRowsSpin() const { return minRowsSpin_; }
  QDoubleSpinBox* MaxChangeSpin() const { return maxChangeSpin_; }
  QTableWidget* SuggestionList() const { return list_; }
  QLabel* NoteLabel() const { return noteLabel_; }
  QPushButton* ApplyButton() const { return applyButton_; }

 signals:
  // "Apply Suggestions": write `changes` into `table` as one edit.
  void ApplySuggestions(TZRTableData* table, std::vector<TZRCellChange> changes);

 private:
  void BuildControls();
  void FillChannels();
  void ShowOverlay();
  void FillList();
  QString Note() const;
  bool Applied() const;
  // The channel chosen is a measured air/fuel ratio: suggestions need one.
  bool ChannelIsAfr() const;
  void ApplyClicked();

  QPointer<TZRTableModel> model_;
  const TDataLogReader* log_ = nullptr;
  TZRTableData* table_ = nullptr;
  const TZRDeviceMap* deviceMap_ = nullptr;
  std::unique_ptr<TDataLogStatisticsOverlay> statistics_;
  std::unique_ptr<TCellChangesOverlay> changes_;
  std::vector<TZRCellChange> suggestions_;
  // Tables the log's suggestions were applied to.
  std::vector<const TZRTableData*> applied_;

  QComboBox* channelBox_ = nullptr;
  QComboBox* showBox_ = nullptr;
  QRadioButton* targetTableButton_ = nullptr;
  QRadioButton* targetConstantButton_ = nullptr;
  QDoubleSpinBox* targetSpin_ = nullptr;
  QSpinBox* minRowsSpin_ = nullptr;
  QDoubleSpinBox* maxChangeSpin_ = nullptr;
  QTableWidget* list_ = nullptr;
  QLabel* noteLabel_ = nullptr;
  QPushButton* applyButton_ = nullptr;
  QTimer* refreshLater_ = nullptr;
};
