// A data log as a scatter plot in a dock: one logged channel across, one up
// and a third as the colour of each point, or the air/fuel ratio's error to
// its target (the measured AFR minus the target: the shown table's Target
// AFR table at the row's cell, as the statistics window takes it, or a
// constant), so a tuner sees where the engine ran and how far from target.
// When the two channels are the shown table's axis channels, the table's
// breakpoints are drawn as the grid. The log's markers are ringed, with
// their words, and the played row is marked with cross hairs.
//
// The choices (the channels across, up and as the colour, and the constant
// target) are kept in the settings and chosen again for every log that has
// those channels, in this run and the next.
//
// The points are drawn straight into an image, one pixel a row, so the
// whole of a ten-hour log (720,000 rows) redraws at once; the grid, the
// scales and the markers are painted over it.
//
// The log, the table and the device map are not owned; the owner sets them
// again (or null) before they go. All calls come on the GUI thread.
#pragma once

#include <QDockWidget>
#include <QImage>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QRadioButton;
class QWidget;
class TDataLogReader;
class TZRDeviceMap;
class TZRTableData;

struct TScatterRange {
  double Min = 0.0;
  double Max = 1.0;
};

// What the point image covers and how colour values become colours.
struct TScatterScale {
  TScatterRange X, Y, Colour;
  // Colours around zero (an error to target): rich blue, on target white,
  // lean red; else the grid's heat-map ramp from Colour.Min to Colour.Max.
  bool Diverging = false;
};

// One pixel for each row that has both values, coloured by `colours` (one
// value a row; NaN draws grey), on a transparent image of `size`; rows
// outside the scale's X or Y range are left out, and with `rows` (one flag
// a row) those not flagged. Later rows draw over earlier ones.
QImage DrawScatterPoints(const TDataLogReader& log, int xColumn, int yColumn, std::span<const double> colours,
                         const TScatterScale& scale, QSize size, std::span<const std::uint8_t> rows = {});

// Per row, the measured air/fuel ratio of `afrColumn` minus its target: the
// `target` table's value at the cell of `fuel`'s grid the row falls into
// (looked up by the log's channels of `fuel`'s axes), or `constant` when
// `target` or `fuel` is null. NaN where the row has no AFR or no cell.
std::vector<double> ScatterErrorToTarget(const TDataLogReader& log, int afrColumn, const TZRTableData* fuel,
                                         const TZRTableData* target, double constant);

class TDataLogScatter : public QDockWidget {
  Q_OBJECT

 public:
  explicit TDataLogScatter(QWidget* parent = nullptr);
  ~TDataLogScatter() override;

  // The log plotted; its table axis channels (else its first two channels)
  // across and up, coloured by the wide-band AFR's error to target where
  // the log has an AFR, else by its first other channel.
  void SetLog(const TDataLogReader* log);
  // The table the grid shows and the device map it belongs to (for its
  // Target AFR table), or null.
  void SetTable(const TZRTableData* table, const TZRDeviceMap* deviceMap);
  // Only the flagged rows (one flag a row) are drawn; empty for all rows.
  void SetRowFilter(std::vector<std::uint8_t> rows);
  // The row the player stands at; the first with each log.
  void SetPlayedRow(int row);
  [[nodiscard]] int PlayedRow() const { return playedRow_; }
  // Where the played row is drawn in the plot's coordinates; none when it
  // lacks a value across or up.
  [[nodiscard]] std::optional<QPointF> PlayedPoint() const;

  QComboBox* XBox() const { return xBox_; }
  QComboBox* YBox() const { return yBox_; }
  // The log's channels, then "<AFR channel> - target" for each measured AFR.
  QComboBox* ColourBox() const { return colourBox_; }
  QRadioButton* TargetTableButton() const { return targetTableButton_; }
  QRadioButton* TargetConstantButton() const { return targetConstantButton_; }
  QDoubleSpinBox* TargetSpin() const { return targetSpin_; }
  QWidget* Plot() const;

  // The breakpoints drawn as vertical and horizontal grid lines; empty
  // unless the channels across and up are the table's two axis channels.
  [[nodiscard]] const std::vector<double>& GridX() const { return gridX_; }
  [[nodiscard]] const std::vector<double>& GridY() const { return gridY_; }
  // The colour value of each row, as the points are drawn.
  [[nodiscard]] const std::vector<double>& ColourValues() const { return colours_; }
  [[nodiscard]] bool ColourIsError() const;
  [[nodiscard]] const TScatterScale& Scale() const { return scale_; }
  // The target table the error is taken against; null with the constant.
  [[nodiscard]] const TZRTableData* TargetTable() const;

 private:
  class TPlot;

  void BuildControls();
  void FillChannels();
  void Refresh();
  void UpdateGrid();
  void UpdateScale();
  int ChosenColumn(const QComboBox* box) const;
  void SaveChoices() const;
  void RestoreChoices();

  const TDataLogReader* log_ = nullptr;
  const TZRTableData* table_ = nullptr;
  const TZRDeviceMap* deviceMap_ = nullptr;
  std::vector<double> gridX_, gridY_;
  std::vector<double> colours_;
  std::vector<std::uint8_t> rowFilter_;
  TScatterScale scale_;
  int playedRow_ = 0;

  QComboBox* xBox_ = nullptr;
  QComboBox* yBox_ = nullptr;
  QComboBox* colourBox_ = nullptr;
  QRadioButton* targetTableButton_ = nullptr;
  QRadioButton* targetConstantButton_ = nullptr;
  QDoubleSpinBox* targetSpin_ = nullptr;
  TPlot* plot_ = nullptr;
};
