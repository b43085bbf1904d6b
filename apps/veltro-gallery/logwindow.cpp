/*
 * Builds a window that opens a map file, writes a made-up driving log for it and plays that log
 * over the map's first table, with the log analysis form beside the grid. The constructor wires
 * one shared TMapDocument into the tree, grid, cell-trace and data-log managers. It then moves the
 * log manager's play bar and analysis form into this window's panel, loads the map, writes the log
 * into the temporary folder_ and opens it. RunLogWindow either runs the window interactively or
 * moves the player a third of the way in and saves the statistics and suggestions views.
 */
#include "logwindow.h"

#include "screenshot.h"

#include "channels/logging/datalogwriter.h"
#include "components/componentstyle.h"
#include "components/gradientpanel.h"
#include "components/stringgridpanel.h"
#include "dialogs/baseform.h"
#include "map/model/zrcelllookup.h"
#include "map/model/zrmap.h"
#include "map/build/zrcellcorrections.h"
#include "map/transfer/zrmapmanager.h"
#include "shell/widgets/swsetup.h"
#include "workspace/map/celltracemanager.h"
#include "workspace/logs/dataloganalysisform.h"
#include "workspace/logs/datalogmanager.h"
#include "workspace/logs/dataloggraphdock.h"
#include "workspace/logs/datalogplaybar.h"
#include "workspace/logs/datalogplayer.h"
#include "workspace/map/mapdocument.h"
#include "workspace/map/maptreeviewmanager.h"
#include "workspace/map/workspaceimages.h"
#include "workspace/map/zrstringgridmanager.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

// The log covers 240 s at one row per 0.05 s, which makes 4800 rows at 20 a second.
constexpr double kSeconds = 240.0;
constexpr double kPeriod = 0.05;

// How far the engine runs off the target in a region of the map: lean in
// the mid-range at part throttle, rich at high RPM and full throttle.
double Deviation(double rpm, double tps) {
  // At 7000 RPM and 80% throttle the wave term is 0.05·sin(5)·cos(2) ≈ +0.020, and the high corner
  // adds −0.04. That gives about −0.020, so the AFR runs about 2% under target.
  return 0.05 * std::sin(rpm / 1400.0) * std::cos(tps / 40.0) + (rpm > 6000 && tps > 60 ? -0.04 : 0.0);
}

}  // namespace

// Every manager below takes *document_ by reference, so the document is built in the initializer
// list, ahead of all of them.
TLogWindow::TLogWindow(const QString& mapFile) : document_(std::make_unique<TMapDocument>()) {
  setWindowTitle(QStringLiteral("Veltro data log"));
  const TSWSetup& theme = TFormBase::Theme();
  auto* panel = new TGradientPanel(this);
  panel->SetStyle(TGradientPanel::Style::Vertical);
  panel->SetColors(theme.BackgroundLightColor, theme.BackgroundDarkColor);
  panel->setStyleSheet(QStringLiteral("QLabel#title { color: %1; font-weight: bold; }").arg(theme.ButtonTextColor.name()));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(panel);
  auto* columns = new QHBoxLayout(panel);
  columns->setContentsMargins(8, 8, 8, 8);
  columns->setSpacing(8);
  treeView_ = new QTreeWidget(panel);
  treeView_->setFixedWidth(200);
  treeView_->setHeaderHidden(true);
  tableTitle_ = new QLabel(panel);
  tableTitle_->setObjectName(QStringLiteral("title"));
  table_ = new TStringGridPanel(panel);
  StyleAsMainTable(table_);
  auto* middle = new QVBoxLayout;
  middle->addWidget(tableTitle_);
  middle->addWidget(table_, 1);
  columns->addWidget(treeView_);
  columns->addLayout(middle, 1);

  treeManager_ = std::make_unique<TMapTreeViewManager>(treeView_, *document_);
  treeManager_->SetImportImageIndex(ImageImportedMap);
  treeManager_->SetFolderImageIndex(ImageFolder);
  gridManager_ = std::make_unique<TZRStringGridManager>(table_, *document_);
  gridManager_->SetTitleLabel(tableTitle_);
  cellTrace_ = std::make_unique<TCellTraceManager>(nullptr, table_, *document_);
  cellTrace_->SetTraceDuration(2000);
  cellTrace_->SetTraceEnabled(true);
  // The log manager is handed raw pointers to the cell-trace and grid managers. The destructor
  // resets it first so it never outlives them.
  logs_ = std::make_unique<TDataLogManager>(nullptr, this);
  logs_->SetCellTraceManager(cellTrace_.get());
  logs_->SetGridManager(gridManager_.get());

  // The play bar and the analysis window sit in this window here, so one
  // picture shows them with the grid.
  TDataLogPlayBar* bar = logs_->PlayBar();
  // Passing Qt::Widget as the flags turns the bar into a plain child of the panel rather than a
  // separate window, so the layout can place it. The same is done for the analysis form below.
  bar->setParent(panel, Qt::Widget);
  bar->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(theme.ButtonTextColor.name()));
  middle->addWidget(bar);
  TDataLogAnalysisForm* form = logs_->AnalysisForm();
  form->setParent(panel, Qt::Widget);
  form->setAutoFillBackground(true);
  form->setFixedWidth(440);
  columns->addWidget(form);

  auto map = std::make_unique<TZRMap>();
  // Any non-zero result from LoadFile ends the constructor here. The window then still shows, but
  // with an empty tree and grid and no log.
  if (TZRMapManager().LoadFile(*map, mapFile.toStdString()) != 0) return;
  document_->OpenMap(std::move(map), mapFile);
  logs_->SetMap(document_->Map());
  treeManager_->SelectFirstTable();
  // Runs after SelectFirstTable, so WriteDriveLog reads whatever table that selection left in the
  // grid manager to find its Target AFR table.
  logs_->OpenLog(WriteDriveLog());
  // The play bar was taken out of the log dock, which has no main window
  // to stand in here.
  logs_->GraphDock()->hide();
  form->show();
}

TLogWindow::~TLogWindow() {
  // Resets the managers in a fixed order, the log manager first because it holds the cell-trace
  // and grid managers. All of this happens while the child widgets they were given still exist.
  logs_.reset();
  cellTrace_.reset();
  gridManager_.reset();
  treeManager_.reset();
}

// Gear pulls from 1500 to 6500 RPM at a throttle that wanders, with an AFR
// that follows the first table's Target AFR off by the region's deviation
// and a little noise.
QString TLogWindow::WriteDriveLog() {
  const TZRTableData* fuel = gridManager_->Table();
  // The target is null when no table is selected or the map has no tuner map. Then targetCells is
  // empty and every row's target falls back to 13.0.
  const TZRTableData* target =
      fuel && document_->Map()->TunerMap() ? TZRCellCorrections::TargetAfrTable(*document_->Map()->TunerMap(), *fuel)
                                           : nullptr;
  const std::optional<TZRCellLookup> targetCells =
      target ? std::optional<TZRCellLookup>(*target) : std::nullopt;
  const auto targetAt = [&](double rpm, double tps) {
    // Find takes throttle first, then RPM. A point that lands in no valid cell also gets the 13.0
    // target.
    const TZRCell cell = targetCells ? targetCells->Find(tps, rpm) : TZRCell{};
    return cell.Valid() ? target->GetValue(cell.Column, cell.Row) : 13.0;
  };
  const QString path = QDir(folder_.path()).filePath(QStringLiteral("drive.csv"));
  TDataLogWriter writer;
  writer.Open(path.toStdString(), {{"Map", 27, 0}, {"Engine RPM", 28, 0}, {"TPS (%)", 197, 0}, {"AF2 - AFR 0", 224, 2}});
  // The fixed seed makes the noise, and with it the log and the screenshots, the same on every
  // run. The noise has a standard deviation of 0.08 AFR.
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 0.08);
  for (int row = 0; row * kPeriod < kSeconds; ++row) {
    const double t = row * kPeriod;
    // Each 12 s is one pull. At t = 6 s, pull is 0.5, so RPM is 1500 + 2500 + 800·sin(6/37) ≈
    // 4129.
    const double pull = std::fmod(t, 12.0) / 12.0;
    const double rpm = std::round(1500.0 + 5000.0 * pull + 800.0 * std::sin(t / 37.0));
    // Throttle is clamped to 0–100 and rounded to whole percent. At t = 0 both sines are 0, giving
    // 45.
    const double tps = std::round(std::clamp(45.0 + 40.0 * std::sin(t / 9.0) + 15.0 * std::sin(t / 2.3), 0.0, 100.0));
    const double afr = targetAt(rpm, tps) * (1.0 + Deviation(rpm, tps)) + noise(random);
    // The Map channel is 1.0 on every row, so the whole log sits at one map position.
    const double values[] = {1.0, rpm, tps, afr};
    writer.WriteRow(t, values);
  }
  writer.Close();
  return path;
}

// Returns 0 only if both pictures were saved, because ok &= keeps any earlier failure. With 4800
// rows the player starts at row 1600, 80 s in. The 500 ms and 200 ms waits let the window and form
// process their pending events before each grab.
int RunLogWindow(const QString& mapFile, const QString& screenshots) {
  TLogWindow window(mapFile);
  window.resize(1680, 720);
  window.show();
  TDataLogAnalysisForm& form = *window.Logs().AnalysisForm();
  form.SetShows(TDataLogAnalysisForm::Shows::Statistics);
  if (screenshots.isEmpty()) return QApplication::exec();
  TDataLogPlayer& player = *window.Logs().Player();
  player.SetPosition(player.RowCount() / 3);
  RunFor(500);
  const QDir dir(screenshots);
  bool ok = SaveScreenshot(window, dir, QStringLiteral("log-statistics"));
  form.SetShows(TDataLogAnalysisForm::Shows::Suggestions);
  RunFor(200);
  ok &= SaveScreenshot(window, dir, QStringLiteral("log-suggestions"));
  return ok ? 0 : 1;
}
