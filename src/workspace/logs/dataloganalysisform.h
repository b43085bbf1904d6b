// The tool window over a data log and the table the grid shows.
//
// Per-cell tables of any logged channel: for the chosen channel, per cell
// the count, average, minimum, maximum or spread of its rows; with a second
// log laid over the first, also the difference of the channel's average
// between the two (the second's minus the first's: after - before).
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
// The suggestions come from the map the log ran on (the rows of its latest
// map section): found in the map history by the log's hash, or else the
// module's copy (the map last read from or sent to it) when it has that
// hash; each cell's
// suggestion is that map's value times the correction, and a cell whose
// value on screen differs (edited since the log) is flagged in the list
// and on the grid and left as it is unless "Also change the cells edited
// since the log" is ticked. A log that names no map, or one the history
// does not keep, is said so, and Apply asks before it uses the map on
// screen instead.
//
// The log, the table and the device map are not owned; the owner sets them
// again (or null) before they go. All calls come on the GUI thread.
#pragma once

#include "logmaps/logfuelsuggestion.h"
#include "map/build/zrfuelcorrection.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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
class THistoryStore;
class TZRDeviceMap;
class TZRMap;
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
  // The log's formula channels changed: its channels listed again, the
  // chosen ones kept where they are still there.
  void ChannelsChanged();
  // Only the flagged rows (one flag a row) count in the per-cell tables;
  // empty for all rows.
  void SetRowFilter(std::vector<std::uint8_t> rows);
  // The log laid over the played one (TSecondDataLog), or null.
  void SetSecondLog(const TDataLogReader* second);
  // The table the grid shows now and the device map it belongs to (for its
  // Target AFR table), or null.
  void SetTable(TZRTableData* table, const TZRDeviceMap* deviceMap);
  void SetShows(Shows shows);
  [[nodiscard]] Shows CurrentShows() const;
  // Computes the statistics and suggestions again (after the table or the
  // options changed) and shows them.
  void Refresh();

  // The map history in which the log's map is looked up (not owned), or
  // null; the owner sets it again before it goes.
  void SetHistory(THistoryStore* history);
  // The map last read from or sent to the module (not owned), or null; the
  // owner sets it again when it changes or goes.
  void SetModuleCopy(const TZRMap* map);

  [[nodiscard]] const TZRFuelCorrection& Correction() const { return correction_; }
  // The suggested cells edited since the log was recorded.
  [[nodiscard]] const std::vector<logmaps::TLogFlaggedCell>& Flagged() const { return flagged_; }
  // Whether the map the log ran on was found.
  [[nodiscard]] bool LoggedMapKnown() const { return loggedKnown_; }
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
  QCheckBox* FlaggedBox() const { return flaggedBox_; }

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
  std::optional<TZRCellStatistics> SecondStatistics() const;
  void Correct();
  void ShowFilterCounts();
  void ShowOverlay();
  void FillList();
  QString Note() const;
  bool Applied() const;
  void ApplyClicked();
  // The same table of the map the log's rows ran on, found by `hash` in the
  // history or as the module's copy (kept while the hash stays); null when
  // not found.
  const TZRTableData* LoggedTable(const std::string& hash);
  const TZRMap* FindLoggedMap(const std::string& hash);

  QPointer<TZRTableModel> model_;
  const TDataLogReader* log_ = nullptr;
  const TDataLogReader* second_ = nullptr;
  TZRTableData* table_ = nullptr;
  const TZRDeviceMap* deviceMap_ = nullptr;
  std::unique_ptr<TDataLogStatisticsOverlay> statistics_;
  std::unique_ptr<TFuelCorrectionOverlay> corrections_;
  TZRFuelCorrection correction_;
  // Why no correction was attempted (no fuel table, no wide-band column);
  // empty when one was.
  QString notCorrected_;
  std::vector<TZRCellChange> suggestions_;
  // Every suggested cell, the flagged ones too, as the list shows them.
  std::vector<TZRCellChange> listed_;
  std::vector<logmaps::TLogFlaggedCell> flagged_;
  THistoryStore* history_ = nullptr;
  const TZRMap* moduleCopy_ = nullptr;
  // The map the log ran on: loaded from the history, or the module's copy.
  std::unique_ptr<TZRMap> loggedMap_;
  const TZRMap* logged_ = nullptr;
  std::string loggedHash_;
  bool loggedKnown_ = false;
  // Rows of the log recorded on other maps than the section the
  // corrections came from.
  long long otherMapRows_ = 0;
  // Tables the log's suggestions were applied to.
  std::vector<const TZRTableData*> applied_;
  std::vector<std::uint8_t> rowFilter_;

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
  QCheckBox* flaggedBox_ = nullptr;
  QTimer* refreshLater_ = nullptr;
};
