// The tool window over a data log and the table the grid shows.
//
// Per-cell tables of any logged channel: for the chosen channel, per cell
// the count, average, minimum, maximum or spread of its rows.
//
// Fuel corrections (TZRFuelCorrector) from the chosen wide-band channel:
// each filter can be switched off and shows how many rows it removed; the
// sensor delay, the weighted hits a cell needs, the largest change and the
// target (the position's Target AFR table where the map has one, else a
// constant) are set here. The grid shows, as chosen, the values, the
// statistics, the suggested values, or the weighted hits or the error as
// heat maps. When the corrector refuses, nothing is offered, "Apply
// Suggestions" is disabled and the window says why. "Apply Suggestions"
// hands the changes to the owner as one edit; the same log then suggests
// nothing more for that table, as it was recorded before the change.
//
// Edits of the table's values (through the model) refresh the suggestions
// once the edit is done, however many cells it changed.
//
// The log, the table and the device map are not owned; the owner sets them
// again (or null) before they go. All calls come on the GUI thread.
#pragma once

#include "map/build/zrfuelcorrection.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTimer;
class TDataLogReader;
class TDataLogStatisticsOverlay;
class TFuelCorrectionOverlay;
class TZRDeviceMap;
class TZRTableData;
class TZRTableModel;

class TDataLogAnalysisForm : public QWidget {
  Q_OBJECT

 public:
  // What the grid shows while the form is open.
  enum class Shows { Values, Statistics, Suggestions, Hits, Error };
  // The wide-band channel chosen by default: "AF2 - AFR 0".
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

  [[nodiscard]] const TZRFuelCorrection& Correction() const { return correction_; }
  [[nodiscard]] const std::vector<TZRCellChange>& Suggestions() const { return suggestions_; }
  [[nodiscard]] TZRFuelCorrectionOptions Options() const;
  [[nodiscard]] const TZRTableData* TargetTable() const;

  QComboBox* ChannelBox() const { return channelBox_; }
  QComboBox* FigureBox() const { return figureBox_; }
  QComboBox* ReadingBox() const { return readingBox_; }
  QComboBox* ShowBox() const { return showBox_; }
  QCheckBox* FilterBox(TZRFuelFilter filter) const { return filterBoxes_[static_cast<std::size_t>(filter)]; }
  QCheckBox* DelayBox() const { return delayBox_; }
  QRadioButton* TargetTableButton() const { return targetTableButton_; }
  QRadioButton* TargetConstantButton() const { return targetConstantButton_; }
  QDoubleSpinBox* TargetSpin() const { return targetSpin_; }
  QDoubleSpinBox* MinHitsSpin() const { return minHitsSpin_; }
  QDoubleSpinBox* MaxChangeSpin() const { return maxChangeSpin_; }
  QTableWidget* SuggestionList() const { return list_; }
  QLabel* NoteLabel() const { return noteLabel_; }
  QPushButton* ApplyButton() const { return applyButton_; }

 protected:
  // A change of language: the texts built with figures again, and room
  // for the longer ones.
  void changeEvent(QEvent* event) override;

 signals:
  // "Apply Suggestions": write `changes` into `table` as one edit.
  void ApplySuggestions(TZRTableData* table, std::vector<TZRCellChange> changes);

 private:
  QLayout* BuildChannelControls();
  QLayout* BuildCorrectionControls();
  void FillChannels();
  void Correct();
  void ShowFilterCounts();
  void ShowOverlay();
  void FillList();
  QString Note() const;
  QString RefusalText() const;
  bool Applied() const;
  void ApplyClicked();

  QPointer<TZRTableModel> model_;
  const TDataLogReader* log_ = nullptr;
  TZRTableData* table_ = nullptr;
  const TZRDeviceMap* deviceMap_ = nullptr;
  std::unique_ptr<TDataLogStatisticsOverlay> statistics_;
  std::unique_ptr<TFuelCorrectionOverlay> corrections_;
  TZRFuelCorrection correction_;
  // Why no correction was attempted (no fuel table, no wide-band column);
  // empty when one was.
  QString notCorrected_;
  std::vector<TZRCellChange> suggestions_;
  // Rows of the log recorded on other maps than the section the
  // corrections came from.
  long long otherMapRows_ = 0;
  // Tables the log's suggestions were applied to.
  std::vector<const TZRTableData*> applied_;

  QComboBox* channelBox_ = nullptr;
  QComboBox* figureBox_ = nullptr;
  QComboBox* readingBox_ = nullptr;
  QComboBox* showBox_ = nullptr;
  std::array<QCheckBox*, ZRFilterCount> filterBoxes_{};
  QCheckBox* delayBox_ = nullptr;
  QDoubleSpinBox* delayIdleSpin_ = nullptr;
  QDoubleSpinBox* delayRedlineSpin_ = nullptr;
  QRadioButton* targetTableButton_ = nullptr;
  QRadioButton* targetConstantButton_ = nullptr;
  QDoubleSpinBox* targetSpin_ = nullptr;
  QDoubleSpinBox* minHitsSpin_ = nullptr;
  QDoubleSpinBox* maxChangeSpin_ = nullptr;
  QTableWidget* list_ = nullptr;
  QLabel* noteLabel_ = nullptr;
  QPushButton* applyButton_ = nullptr;
  QTimer* refreshLater_ = nullptr;
};
