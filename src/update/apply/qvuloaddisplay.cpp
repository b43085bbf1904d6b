/*
 * Builds the update texts as translatable templates with %1/%2 arguments and writes them to a
 * TQVULoadView as a status line, a progress value and numbered, time-stamped log lines. Attach
 * wires the loader's events to these writes, and each handler reads the loader's fields (Percent,
 * SectionsDone, TotalSections, Error and the failure details) when the event fires, so the loader
 * must set them before firing. The handlers for a found application pause while still processing
 * the view's messages, so the user can read the text and the owner keeps running.
 */
#include "update/apply/qvuloaddisplay.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "device/drivers/driverstatus.h"
#include "update/apply/qvufileloader.h"
#include "update/apply/updatestatus.h"
#include "update/file/qvscatalogue.h"

// std::lround rounds halves away from zero, so 49.5 shows as "50" in the text while Show's
// progress value truncates the same 49.5 to 49.
std::string TQVULoadDisplay::FormatPercent(double percent) { return std::to_string(std::lround(percent)); }

TCoreText TQVULoadDisplay::ErasingText(double percent) {
  return TCoreText("Erasing Memory... [%1%]", {FormatPercent(percent)});
}

TCoreText TQVULoadDisplay::WritingText(double percent) {
  return TCoreText("Writing Memory... [%1%]", {FormatPercent(percent)});
}

TCoreText TQVULoadDisplay::ConfigSectionText(int done, int total) {
  return TCoreText("Processing Configuration Update [%1 of %2]", {std::to_string(done), std::to_string(total)});
}

TCoreText TQVULoadDisplay::ConfigFinalizingText(double percent) {
  return TCoreText("Finalizing Configuration Update [%1%]", {FormatPercent(percent)});
}

TCoreText TQVULoadDisplay::DoneText(int error) {
  return error != 0 ? TCoreText("Error Loading File") : TCoreText("File Load Completed Successfully");
}

TCoreText TQVULoadDisplay::BlockWriteFailedText(const std::string& block, int status) {
  return TCoreText("Error Writing Configuration Block \"%1\" [Status %2]", {block, std::to_string(LoggedStatus(status))});
}

TCoreText TQVULoadDisplay::ConfigurationKeptText(const std::string& path) {
  return TCoreText("Configuration Kept In \"%1\"", {path});
}

// The step is handed on as its template, which the window translates as an
// argument.
TCoreText TQVULoadDisplay::FailedStepText(const TCoreText& step, const std::string& cause) {
  return TCoreText("Failed While %1: %2", {step.English(), cause});
}

TCoreText TQVULoadDisplay::NothingLoadedText(const std::vector<std::string>& reasons) {
  std::string joined;
  // The reasons are joined with "; " and no leading separator: {"a", "b"} gives "a; b". OnDone
  // only calls this when the list is non-empty.
  for (std::size_t i = 0; i < reasons.size(); ++i) joined += (i > 0 ? "; " : "") + reasons[i];
  return TCoreText("Nothing Was Loaded: %1", {joined});
}

void TQVULoadDisplay::Reset() {
  View.SetStatus(TCoreText());
  View.SetProgress(0);
  View.ClearLog();
  // Numbering restarts here; AddLogLine increments before stamping, so the first line after a
  // Reset is numbered "1:".
  lines_ = 0;
  Stopwatch.Restart();
}

void TQVULoadDisplay::AddLogLine(const TCoreText& text) {
  ++lines_;
  View.AppendLog(std::to_string(lines_) + ":\t" + Stopwatch.ElapsedText() + "  ", text);
}

void TQVULoadDisplay::Show(const TCoreText& text, double percent) {
  View.SetStatus(text);
  AddLogLine(text);
  // The cast truncates toward zero, so 99.9 shows as 99 and only an exact 100 fills the bar.
  View.SetProgress(static_cast<int>(percent));
}

void TQVULoadDisplay::ShowText(const TCoreText& text) {
  View.SetStatus(text);
  AddLogLine(text);
}

void TQVULoadDisplay::Pause() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(PauseMs);
  // Polls the steady clock, handing the view a chance to process messages about every millisecond;
  // a PauseMs of 0 or less returns at once.
  while (std::chrono::steady_clock::now() < end) {
    View.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void TQVULoadDisplay::Attach(TQVUFileLoader& loader) {
  // Attaching the same loader again changes nothing. Another loader gets its own handlers, and
  // Loader then points at it.
  if (Loader == &loader) return;
  Loader = &loader;
  // Ten events are set here; OnIdle is left to the owner.
  loader.OnRequestBoot = [this](TQVUFileLoader&) { Show(RequestBootText(), 0); };
  loader.OnBootFound = [this](TQVUFileLoader&) {
    Show(BootFoundText(), 100);
    Pause();
  };
  loader.OnRequestMain = [this](TQVUFileLoader&) { Show(RequestMainText(), 0); };
  loader.OnMainFound = [this](TQVUFileLoader&) {
    Show(MainFoundText(), 100);
    Pause();
  };
  loader.OnErasing = [this](TQVUFileLoader& l) {
    Show(ErasingText(l.Percent), l.Percent);
    // Erasing and writing also process messages, so the window repaints between progress steps of
    // a long flash operation.
    View.ProcessMessages();
  };
  loader.OnWriting = [this](TQVUFileLoader& l) {
    Show(WritingText(l.Percent), l.Percent);
    View.ProcessMessages();
  };
  loader.OnConfigSection = [this](TQVUFileLoader& l) {
    const int total = l.TotalSections();
    // For example, 3 of 12 sections gives 25%. TotalSections is 0 before the sections are counted,
    // and the check keeps the division from running then.
    Show(ConfigSectionText(l.SectionsDone, total), total > 0 ? 100.0 * l.SectionsDone / total : 0.0);
  };
  loader.OnConfigFinalizing = [this](TQVUFileLoader& l) { Show(ConfigFinalizingText(l.Percent), l.Percent); };
  loader.OnInvalidFirmware = [this](TQVUFileLoader&) { Show(InvalidFirmwareText(), 0); };
  loader.OnDone = [this](TQVUFileLoader& l) {
    // Success is split three ways, checked in this order: nothing loaded, unfinished, completed.
    // The first two keep the current progress value because they use ShowText.
    if (l.Error == 0 && l.NothingLoaded()) {
      ShowText(NothingLoadedText(l.NothingLoadedReasons));
      return;
    }
    if (l.Error == 0 && l.Unfinished()) {
      ShowText(UnfinishedText());
      return;
    }
    if (l.Error == 0) {
      Show(DoneText(l.Error), 100);
      return;
    }
    // Block number 0 means no configuration block write failed, so no block line is shown.
    if (const std::uint8_t block = l.SetupLoader->FailedBlock; block != 0)
      ShowText(BlockWriteFailedText(TQVSCatalogue::Instance().BlockName(block), l.Error));
    if (l.FailedStep != TUpdateStep::None) ShowText(FailedStepText(UpdateStepText(l.FailedStep), l.FailureCause));
    for (const std::string& path : l.KeptFiles) ShowText(ConfigurationKeptText(path));
    // The closing "Error Loading File" line always comes after the block, step and kept-file
    // lines.
    ShowText(DoneText(l.Error));
  };
}
