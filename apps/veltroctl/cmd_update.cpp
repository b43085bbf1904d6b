// veltroctl update: updates a connected module's firmware and configuration
// from an update file, showing the update's numbered, time-stamped log.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "commandline.h"
#include "deviceoption.h"
#include "update/file/qvufile.h"
#include "update/apply/qvufileloader.h"
#include "update/apply/qvuloaddisplay.h"
#include "update/apply/updatestatus.h"

namespace {

// Prints each log line as it comes (unless the output is one JSON document
// at the end) and keeps the lines and the last status.
class ConsoleView : public TQVULoadView {
 public:
  explicit ConsoleView(bool printLines) : printLines_(printLines) {}

  void SetStatus(const std::string& text) override { status = text; }
  void SetProgress(int) override {}
  void AppendLog(const std::string& line) override {
    log.push_back(line);
    if (printLines_) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
  }
  void ClearLog() override { log.clear(); }

  std::string status;
  std::vector<std::string> log;

 private:
  bool printLines_;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "veltroctl update: %s\n", message.c_str());
  return 1;
}

int RunUpdate(const std::vector<std::string>& args) {
  const CommandLine line(args, {"--json", "--help"}, DeviceSession::ValueOptions({"--backup-dir"}));
  if (line.Has("--help")) {
    std::printf(
        "usage: veltroctl update FILE [--device KIND:TRANSPORT:ADDRESS] [--backup-dir DIR] [--json]\n\n"
        "Updates a module from an update file (.lvu, .qvu): applies the file's setup\n"
        "records to the module's configuration and flashes its firmware image. A module\n"
        "of kind 6 is updated through its boot application; a module already in its boot\n"
        "application (--device 4) gets the firmware image only. Prints the numbered,\n"
        "time-stamped log; the exit status is 0 only when the update completed.\n\n"
        "When writing a configuration flash sector fails after it was erased, the module\n"
        "stays in its boot application and the sector's image is kept in a file\n"
        "(Configuration_0x7000.bin, Configuration_0x8000.bin).\n\n"
        "  --backup-dir DIR                 keep such files in DIR instead of Maps/Backups\n"
        "                                   of the application folder\n"
        "  --json                           the log and the result as one JSON object\n%s",
        DeviceSession::OptionsHelp);
    return 0;
  }
  std::string error = line.Error();
  if (error.empty() && line.Positionals().size() != 1) error = "expected one update file";
  if (!error.empty()) return Fail(error);
  const std::string& path = line.Positionals().front();

  // A damaged file is reported before the module is touched.
  TQVUFile file;
  if (!file.Load(path)) return Fail(path + ": " + file.ErrorText());
  if (file.SkippedSetupFiles() > 0)
    std::fprintf(stderr, "veltroctl update: %s: %d damaged setup records are skipped\n", path.c_str(),
                 file.SkippedSetupFiles());

  DeviceSession session;
  const std::optional<TDeviceID> id = session.Connect(line, error);
  if (!id) return Fail(error);
  if (id->Kind != KindLFC && id->Kind != KindDO5Bootloader)
    return Fail("modules of kind " + id->KindName() + " are not updated");

  const bool json = line.Has("--json");
  ConsoleView view(!json);
  TQVULoadDisplay display(view);
  TQVUFileLoader loader(session.Manager(), *id);
  loader.MinimumFirmwareVersion = TQVUFileLoader::FormMinimumFirmwareVersion;
  loader.KeptBlocksFolder = BackupsFolder(line);
  // While the loader waits, scans go on so that the other application of
  // the module is seen when it appears.
  loader.OnIdle = [&session](TQVUFileLoader&) {
    if (!session.Manager().Scanning()) session.Manager().StartScan();
    session.Pump(0);
  };
  display.Attach(loader);
  display.Reset();

  const int result = id->Kind == KindLFC ? loader.UpdateDevice(path) : loader.UpdateBootDevice(path);
  if (result != 0) return Fail("the module could not be reached or the file could not be read");
  const bool completed = loader.Error == 0;
  if (json) {
    QJsonArray log;
    for (const std::string& entry : view.log) log.append(QString::fromStdString(entry));
    QJsonArray kept;
    for (const std::string& file : loader.KeptFiles) kept.append(QString::fromStdString(file));
    const QJsonObject summary{{"file", QString::fromStdString(path)},
                              {"result", QString::fromStdString(view.status)},
                              {"status", loader.Error},
                              {"completed", completed},
                              {"log", log},
                              {"kept", kept}};
    std::printf("%s", QJsonDocument(summary).toJson(QJsonDocument::Indented).constData());
  }
  if (!completed)
    std::fprintf(stderr, "veltroctl update: %s: %s\n", view.status.c_str(),
                 WithStatus(UpdateStatusText(loader.Error), loader.Error).c_str());
  for (const std::string& file : loader.KeptFiles)
    std::fprintf(stderr,
                 "veltroctl update: the module stays in its boot application: a configuration sector is "
                 "erased; its image is kept in %s\n",
                 file.c_str());
  return completed ? 0 : 1;
}

const CommandRegistration registration("update",
                                       "update a module's firmware and configuration from an update file",
                                       RunUpdate);

}  // namespace
