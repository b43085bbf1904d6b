// Shows a firmware update as it happens: a status line, a progress bar and a
// numbered, time-stamped log. The texts live here, without any toolkit, as
// texts the window translates; the device update form and the command-line
// tool (in English) each supply a view.
#pragma once

#include <string>
#include <vector>

#include "common/coretext.h"
#include "device/link/timerstat.h"

class TQVUFileLoader;

// Where the display writes. ProcessMessages lets the owner's events run
// during the display's pauses.
class TQVULoadView {
 public:
  virtual ~TQVULoadView() = default;
  virtual void SetStatus(const TCoreText& text) = 0;
  virtual void SetProgress(int percent) = 0;
  // A log line: its number and time ("3:\t00:01.250  "), then its text.
  virtual void AppendLog(const std::string& stamp, const TCoreText& text) = 0;
  virtual void ClearLog() = 0;
  virtual void ProcessMessages() {}
};

class TQVULoadDisplay {
 public:
  static constexpr int FoundPauseMs = 500;

  // Texts of the procedure.
  static TCoreText RequestBootText() { return TCoreText("Requesting Device Boot Application..."); }
  static TCoreText BootFoundText() { return TCoreText("Device Boot Application Found"); }
  static TCoreText RequestMainText() { return TCoreText("Requesting Device Main Application..."); }
  static TCoreText MainFoundText() { return TCoreText("Device Main Application Found"); }
  static TCoreText ErasingText(double percent);
  static TCoreText WritingText(double percent);
  static TCoreText ConfigSectionText(int done, int total);
  static TCoreText ConfigFinalizingText(double percent);
  static TCoreText InvalidFirmwareText() { return TCoreText("Invalid Firmware Version"); }
  static TCoreText DoneText(int error);
  // The closing text of a run that wrote its part without an error while
  // part of the update's configuration is still to be written.
  static TCoreText UnfinishedText() { return TCoreText("Configuration Update Not Finished"); }
  // Shown before the closing text of a failed update: the configuration
  // block whose write failed, and each file that keeps the image of a
  // configuration sector the update left erased.
  static TCoreText BlockWriteFailedText(const std::string& block, int status);
  static TCoreText ConfigurationKeptText(const std::string& path);
  // The step a failed update stopped in, and why.
  static TCoreText FailedStepText(const TCoreText& step, const std::string& cause);
  // The closing text of an update that changed nothing, with the reasons.
  static TCoreText NothingLoadedText(const std::vector<std::string>& reasons);
  // A percentage rounded to a whole number, as the texts show it.
  static std::string FormatPercent(double percent);

  explicit TQVULoadDisplay(TQVULoadView& view) : View(view) {}

  // Connects the ten events of the loader (once per loader).
  void Attach(TQVUFileLoader& loader);
  // Empty status, progress 0, empty log, stopwatch restarted.
  void Reset();
  // Status = text, a log line, progress = percent truncated.
  void Show(const TCoreText& text, double percent);
  // Status = text and a log line; the progress stays.
  void ShowText(const TCoreText& text);

  TTimerStat Stopwatch;
  TQVUFileLoader* Loader = nullptr;
  TQVULoadView& View;
  // The pause after a found application is shown; tests shorten it.
  int PauseMs = FoundPauseMs;

 private:
  void AddLogLine(const TCoreText& text);
  void Pause();

  int lines_ = 0;
};
