// Reading a data log for a log command: a log that cannot be read, and
// every line that had to be left out, is named on stderr with its place.
#pragma once

#include <string>

class TDataLogReader;

// Reads the log; false (with the reason printed) when it cannot be read.
// `whole` tells whether no line had to be left out; each left-out line is
// printed with its line and the column of its first bad field.
bool ReadLog(const std::string& path, TDataLogReader& log, bool& whole);

// Reads a log that must be whole: false when it cannot be read or a line
// had to be left out (each named).
bool ReadWholeLog(const std::string& path, TDataLogReader& log);
