/*
 * Writes screenshots of three map dialogs, each fed a map that SampleMap builds in memory. The
 * open dialog is pointed at a temporary folder holding the three kSampleMaps saved as files. It
 * waits until its file list has loaded, then gets the first file selected as a click would. The
 * demote and position forms are given a freshly built map directly. MapDialogScreenshots runs all
 * three even when one fails and reports true only when every one was saved.
 */
#include "mapdialogs.h"

#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "dialogs/demoteoptionform.h"
#include "dialogs/mappositionform.h"
#include "dialogs/zrmapopendialog.h"
#include "map/build/zrmapbuilder.h"
#include "map/model/zrmap.h"
#include "map/transfer/zrmapmanager.h"
#include "screenshot.h"

namespace {

// One sample file: its file name, the map version stored in it, and the notes saved on position 1.
struct TSampleMap {
  const char* file;
  int version;
  const char* notes;
};

constexpr TSampleMap kSampleMaps[] = {
    {"Street 91 octane.lvm", 12,
     "Street tune for 91 octane pump fuel.\n\nRicher above 6000 RPM at full throttle; idle trimmed after the "
     "new injectors. Wideband checked on the highway at 3500 RPM."},
    {"Track day.lvm", 14, "Track tune: richer under load, for the race exhaust."},
    {"Winter.lvm", 11, "Cold mornings: a little richer below 2500 RPM."},
};

// A two-cylinder, three-gear engine whose position 1 holds fuel tables in
// `mode` over RPM 1000 to 8000 and the standard throttle points.
std::unique_ptr<TZRMap> SampleMap(std::uint8_t mode, int version, const std::string& notes) {
  auto map = std::make_unique<TZRMap>();
  TZRDeviceMap& tuner = *map->TunerMap();
  tuner.MapVersion = version;
  tuner.Layout.Bytes = {2, 2, 3, 0, 1, 0, 0, 1, 1, 0, 0};
  auto addAxis = [&](std::uint8_t id, int count, auto value) {
    auto axis = std::make_unique<TZRAxis>();
    axis->Position = 1;
    // Address is the axis count before the add, so the TPS axis gets 0 and the RPM axis 1.
    // Image[0] holds the point count and Image[1] the axis id.
    axis->Address = tuner.Axes.Count();
    axis->Image[0] = static_cast<std::uint8_t>(count);
    axis->Image[1] = id;
    for (int i = 0; i < count; ++i) axis->SetValue(i, value(i));
    tuner.Axes.Add(std::move(axis));
  };
  constexpr double kTps[] = {0, 2, 5, 10, 15, 20, 40, 60, 80, 100};
  addAxis(ZRAxisTps, 10, [&](int i) { return kTps[i]; });
  // 15 points, 500 RPM apart, from 1000 to 8000.
  addAxis(ZRAxisRpm, 15, [](int i) { return 1000 + 500 * i; });
  TZRMapBuilder().BuildTables(tuner, 1, ZRAxisRpm, ZRAxisTps, ZRKindFuel, mode);
  TZRPosition& position = *tuner.Positions.Find(1);
  position.Notes = notes;
  for (int t = 0; t < position.Tables.Count(); ++t) {
    TZRTableData& table = *position.Tables.Items(t);
    for (int r = 0; r < table.RowCount(); ++r) {
      // Each table gets a slope that rises with column and row, shifted by its table index. For
      // table 1, cell (5, 4) holds round(−2 + 2 + 1) = 1.
      for (int c = 0; c < table.ColumnCount(); ++c) table.SetValue(c, r, std::round(-2 + 0.1 * c * r + t));
    }
  }
  return map;
}

bool OpenDialogScreenshot(const QDir& dir) {
  // The temporary folder and the maps saved in it are removed when the function returns. Making
  // Maps/Backups also creates Maps itself.
  QTemporaryDir scratch;
  const QDir maps(scratch.filePath(QStringLiteral("Maps")));
  if (!scratch.isValid() || !maps.mkpath(QStringLiteral("Backups"))) return false;
  for (const TSampleMap& sample : kSampleMaps) {
    auto map = SampleMap(ZRModeBasic, sample.version, sample.notes);
    const QString path = maps.filePath(QString::fromUtf8(sample.file));
    // encodeName converts the path into the file system's local encoding before it becomes a
    // std::string. Any non-zero result from SaveFile counts as a failure.
    if (TZRMapManager().SaveFile(*map, QFile::encodeName(path).toStdString()) != 0) {
      std::fprintf(stderr, "%s: cannot write the sample map\n", qPrintable(path));
      return false;
    }
  }
  TZRMapOpenDialog dialog(nullptr);
  dialog.setNameFilter(QStringLiteral("Map Files (*.lvm *.qvm *.vqm)"));
  dialog.setDirectory(maps.path());
  dialog.setViewMode(QFileDialog::List);
  dialog.resize(860, 420);
  dialog.show();
  // listView and fileNameEdit are object names inside the widget-based file dialog. If either
  // lookup finds nothing, the function reports failure or leaves the name field unfilled instead
  // of failing later.
  auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
  auto* files = view != nullptr ? qobject_cast<QFileSystemModel*>(view->model()) : nullptr;
  // QFileSystemModel lists the folder in the background. So the function polls for up to 10 s
  // until the root shows at least 4 rows: the three maps and the Backups folder.
  if (files == nullptr || !RunUntil([&] { return files->rowCount(view->rootIndex()) >= 4; }, 10000)) {
    std::fprintf(stderr, "the open dialog did not list the sample maps\n");
    return false;
  }
  const QString chosen = maps.filePath(QString::fromUtf8(kSampleMaps[0].file));
  // As a click does: the file becomes the current one and its name fills
  // the name field (which the offscreen dialog leaves to the user).
  view->selectionModel()->setCurrentIndex(files->index(chosen), QItemSelectionModel::ClearAndSelect);
  if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    name->setText(QString::fromUtf8(kSampleMaps[0].file));
  }
  RunFor(200);
  return SaveScreenshot(dialog, dir, QStringLiteral("mapopen"));
}

bool DemoteDialogScreenshot(const QDir& dir) {
  auto map = SampleMap(ZRModeCylinderAndGear, 12, "");
  // The map is split by cylinder and gear, and the form is asked about demoting it to cylinder
  // only. Its first two list items are selected after the form has had 100 ms to fill its list.
  TFormDemoteOption form(nullptr, ZRAxisRpm, ZRAxisTps, ZRKindFuel, 1, map.get(), ZRModeCylinder);
  form.show();
  RunFor(100);
  form.ListBox()->item(0)->setSelected(true);
  form.ListBox()->item(1)->setSelected(true);
  RunFor(100);
  return SaveScreenshot(form, dir, QStringLiteral("demote"));
}

// The target picker of a send into a module whose map holds position 1.
bool PositionDialogScreenshot(const QDir& dir) {
  auto map = SampleMap(ZRModeBasic, 12, "");
  TFormMapPosition form(nullptr, map->TunerMap());
  form.TargetMode = true;
  form.show();
  RunFor(100);
  // Row 1 is made current only after a 100 ms wait, once the list has been filled.
  form.ListBox()->setCurrentRow(1);
  RunFor(100);
  return SaveScreenshot(form, dir, QStringLiteral("mapposition"));
}

}  // namespace

bool MapDialogScreenshots(const QString& folder) {
  const QDir dir(folder);
  // Each result is kept in its own variable so all three dialogs are always run. Joining the calls
  // directly with && would stop at the first failure.
  const bool open = OpenDialogScreenshot(dir);
  const bool demote = DemoteDialogScreenshot(dir);
  const bool position = PositionDialogScreenshot(dir);
  return open && demote && position;
}
