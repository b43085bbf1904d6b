// Shows a firmware update as it happens: a status line, a progress bar and a
// numbered, time-stamped log. The texts live here, without any toolkit; the
// device update form and the command-line tool each supply a view.
#pragma once

#include <string>
#include <vector>

#include "device/link/timerstat.h"

class TQVUFileLoader;

// Where the display writes. ProcessMessages lets the owner's events run
// during the display's pauses.
class TQVULoadView {
 public:
  virtual ~TQVULoadView() = default;
  virtual void SetStatus(const std::string& text) = 0;
  virtual void SetProgress(int percent) = 0;
  virtual void AppendLog(const std::string& line) = 0;
  virtual void ClearLog() = 0;
  virtual void ProcessMessages() {}
};

class TQVULoadDisplay {
 public:
  static constexpr int FoundPauseMs = 500;

  // Texts of the procedure.
  static std::string RequestBootText() { return "Requesting Device Boot Application..."; }
  static std::string BootFoundText() { return "Device Boot Application Found"; }
  static std::string RequestMainText() { return "Requesting Device Main Application..."; }
  static std::string MainFoundText() { return "Device Main Application Found"; }
  static std::string ErasingText(double percent);
  static std::string WritingText(double percent);
  static std::string ConfigSectionText(int done, int total);
  static std::string ConfigFinalizingText(double percent);
  static std::string InvalidFirmwareText() { return "Invalid Firmware Version"; }
  static std::string DoneText(int error);
  // The closing text of a run that wrote its part without an error while
  // part of the update's configuration is still to be written.
  static std::string UnfinishedText() { return "Configuration Update Not Finished"; }
  // Shown before the closing text of a failed update: the configuration
  // block whose write failed, and each file that keeps the image of a
  // configuration sector the update left erased.
  static std::string BlockWriteFailedText(const std::string& block, int status);
  static std::string ConfigurationKeptText(const std::string& path);
  // The step a failed update stopped in, and why.
  static std::string FailedStepText(const std::string& step, const std::string& cause);
  // The closing text of an update that changed nothing, with the reasons.
  static std::string NothingLoadedText(const std::vector<std::string>& reasons);
  // A percentage rounded to a whole number, as the texts show it.
  static std::string FormatPercent(double percent);

  explicit TQVULoadDisplay(TQVULoadView& view) : View(view) {}

  // Connects the ten events of the loader (once per loader).
  void Attach(TQVUFileLoader& loader);
  // Empty status, progress 0, empty log, stopwatch restarted.
  void Reset();
  // Status = text, a log line, progress = percent truncated.
  void Show(const std::string& text, double percent);
  // Status = text and a log line; the progress stays.
  void ShowText(const std::string& text);

  TTimerStat Stopwatch;
  TQVUFileLoader* Loader = nullptr;
  TQVULoadView& View;
  // The pause after a found application is shown; tests shorten it.
  int PauseMs = FoundPauseMs;

 private:
  void AddLogLine(const std::string& text);
  void Pause();

  int lines_ = 0;
};
