// The map open dialog: the file dialog (Qt's own, so that a pane can be
// added) with a preview beside the file list. When the user selects a map
// file, the dialog reads it and shows the map's version number and the
// notes of its first position, so that the right file can be picked; a
// folder, another file or a file that cannot be read shows nothing.
#pragma once

#include <QFileDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class TZRDeviceMap;
class TZRMap;
class TZRMapImport;
class TZRMapManager;

class TZRMapOpenDialog : public QFileDialog {
  Q_OBJECT

 public:
  // Titled "Open Map File"; the caller sets another title, the folder and
  // the filter, runs it and reads the chosen file.
  explicit TZRMapOpenDialog(QWidget* owner);
  ~TZRMapOpenDialog() override;

  // Previews the file at `path` (run on each change of the selection).
  void UpdatePreview(const QString& path);

  QWidget* PreviewPanel() const { return previewPanel_; }
  QLineEdit* VersionField() const { return versionField_; }
  QPlainTextEdit* NotesMemo() const { return notesMemo_; }
  // The map read for the preview; null when nothing is previewed.
  const TZRMap* PreviewMap() const { return previewMap_.get(); }

 private:
  void ClearPreview();
  // Reads a map file of the model's own formats; null when it cannot.
  std::unique_ptr<TZRMap> LoadMap(const QString& path);
  void Preview(const TZRDeviceMap* deviceMap);

  std::unique_ptr<TZRMapManager> mapManager_;
  std::unique_ptr<TZRMapImport> importer_;
  std::unique_ptr<TZRMap> previewMap_;
  QWidget* previewPanel_;
  QWidget* versionPanel_;
  QLabel* versionLabel_;
  QLineEdit* versionField_;
  QPlainTextEdit* notesMemo_;
};
