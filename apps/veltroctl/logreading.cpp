/*
 * Reads a data log for a command and reports on stderr, each line prefixed with the log's path: a
 * failed read, each listed left-out line, and a total when more lines were left out than were
 * listed.
 */
#include "logreading.h"

#include <cstdio>

#include "channels/logging/datalogreader.h"

namespace {

void Say(const std::string& path, const std::string& text) {
  std::fprintf(stderr, "veltroctl: %s: %s\n", path.c_str(), text.c_str());
}

}  // namespace

bool ReadLog(const std::string& path, TDataLogReader& log, bool& whole) {
  whole = false;
  if (log.Read(path) != DataLogOk) {
    Say(path, "unreadable: " + log.Message());
    return false;
  }
  for (const TDataLogLineError& error : log.LeftOut())
    Say(path, "line " + std::to_string(error.Line) + ", column " + std::to_string(error.Column) + ": " +
                  error.Reason + " (line left out)");
  // The listed errors can be fewer than the lines left out; only then is the total printed.
  if (log.LeftOutCount() > log.LeftOut().size())
    Say(path, std::to_string(log.LeftOutCount()) + " lines left out in all");
  whole = log.LeftOutCount() == 0;
  return true;
}

bool ReadWholeLog(const std::string& path, TDataLogReader& log) {
  bool whole = false;
  return ReadLog(path, log, whole) && whole;
}
