/*
 * A file-open dialog for map files with a preview column that shows the map version and the notes
 * of position 1 for the highlighted file. Each currentChanged signal runs UpdatePreview. It clears
 * the preview, chooses by extension between loading through TZRMapManager and importing through
 * TZRMapImport, and keeps the resulting map in previewMap_ until the next change. The Qt dialog is
 * forced so that the preview can be added to its grid layout.
 */
#include "dialogs/zrmapopendialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "map/build/zrmapimport.h"
#include "map/model/zrmap.h"
#include "map/transfer/zrmapmanager.h"
#include "shell/widgets/core.h"

namespace {

constexpr int kVersionFieldWidth = 40;
constexpr int kPreviewWidth = 240;

// How a file is previewed, by its extension.
enum class TPreviewKind { None, Older, Own, Foreign };

// The comparison ignores case, so "MAP.LVM" is Own; any unlisted extension gives None and no
// preview.
TPreviewKind PreviewKindOf(const QFileInfo& file) {
  const QString extension = file.suffix().toLower();
  if (extension == QLatin1String("lvm")) return TPreviewKind::Own;
  if (extension == QLatin1String("vqm")) return TPreviewKind::Foreign;
  for (const char* older : {"qvm", "tmm", "ltm", "lfm"}) {
    if (extension == QLatin1String(older)) return TPreviewKind::Older;
  }
  return TPreviewKind::None;
}

}  // namespace

TZRMapOpenDialog::TZRMapOpenDialog(QWidget* owner)
    : QFileDialog(owner, Translated(QStringLiteral("Open Map File"))),
      mapManager_(std::make_unique<TZRMapManager>()),
      importer_(std::make_unique<TZRMapImport>()) {
  // A native dialog has no Qt layout, so the qobject_cast below would fail and the preview would
  // not be added.
  setOption(QFileDialog::DontUseNativeDialog);
  setFileMode(QFileDialog::ExistingFile);
  setAcceptMode(QFileDialog::AcceptOpen);

  previewPanel_ = new QWidget(this);
  previewPanel_->setMinimumWidth(kPreviewWidth);
  versionPanel_ = new QWidget(previewPanel_);
  versionLabel_ = new QLabel(Translated(QStringLiteral("Map Version")), versionPanel_);
  versionField_ = new QLineEdit(versionPanel_);
  versionField_->setReadOnly(true);
  versionField_->setFixedWidth(kVersionFieldWidth);
  auto* versionLayout = new QHBoxLayout(versionPanel_);
  versionLayout->setContentsMargins(0, 0, 0, 0);
  versionLayout->setSpacing(10);
  versionLayout->addWidget(versionLabel_);
  versionLayout->addWidget(versionField_);
  versionLayout->addStretch();
  notesMemo_ = new QPlainTextEdit(previewPanel_);
  notesMemo_->setReadOnly(true);
  notesMemo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  auto* previewLayout = new QVBoxLayout(previewPanel_);
  previewLayout->setContentsMargins(10, 0, 0, 0);
  previewLayout->addWidget(versionPanel_);
  previewLayout->addWidget(notesMemo_, 1);

  // Qt's own file dialog lays its controls out on a grid: the preview takes
  // a column of its own to the right of them.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    // Column index columnCount() is one past the last column, so the preview gets a new column
    // spanning every existing row.
    grid->addWidget(previewPanel_, 0, grid->columnCount(), grid->rowCount(), 1);
  }
  connect(this, &QFileDialog::currentChanged, this, &TZRMapOpenDialog::UpdatePreview);
}

TZRMapOpenDialog::~TZRMapOpenDialog() = default;

void TZRMapOpenDialog::UpdatePreview(const QString& path) {
  ClearPreview();
  if (path.isEmpty()) return;
  const QFileInfo file(path);
  // Directories and paths that no longer exist leave the cleared preview as it is.
  if (!file.isFile()) return;
  switch (PreviewKindOf(file)) {
    case TPreviewKind::Older:
      previewMap_ = LoadMap(path);
      if (previewMap_) Preview(previewMap_->PrimaryMap());
      break;
    case TPreviewKind::Own:
      previewMap_ = LoadMap(path);
      // Own files show the tuner map, while older and foreign files show the primary map.
      if (previewMap_) Preview(previewMap_->TunerMap());
      break;
    case TPreviewKind::Foreign:
      previewMap_ = importer_->Import(QFile::encodeName(path).toStdString());
      if (previewMap_) Preview(previewMap_->PrimaryMap());
      break;
    case TPreviewKind::None:
      break;
  }
}

void TZRMapOpenDialog::ClearPreview() {
  versionField_->clear();
  notesMemo_->clear();
  // The map is released after the fields are cleared, so nothing shown still refers to it.
  previewMap_.reset();
}

std::unique_ptr<TZRMap> TZRMapOpenDialog::LoadMap(const QString& path) {
  auto map = std::make_unique<TZRMap>();
  // Any nonzero result from LoadFile counts as failure; the nullptr then leaves the preview blank.
  if (mapManager_->LoadFile(*map, QFile::encodeName(path).toStdString()) != 0) return nullptr;
  return map;
}

void TZRMapOpenDialog::Preview(const TZRDeviceMap* deviceMap) {
  if (deviceMap == nullptr) return;
  versionField_->setText(QString::number(deviceMap->MapVersion));
  // Only position 1's notes are shown; without that position the memo stays empty from
  // ClearPreview.
  if (const TZRPosition* first = deviceMap->Positions.Find(1)) {
    notesMemo_->setPlainText(QString::fromStdString(first->Notes));
  }
}
