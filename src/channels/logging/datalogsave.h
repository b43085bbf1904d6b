// Writes a log that was read (TDataLogReader) back into a file with one
// more marker, the way a tuner marks a moment while playing a log back. The
// file gets the marker column; rows, values (at each column's decimals), the
// markers already there and the map's field stay as read. The file is
// replaced safely (safefile.h): a failed write leaves the old file whole.
//
// A log read with lines left out is not written back: the lines the reader
// could not read would be lost with it.
#pragma once

#include <string>

#include "channels/logging/datalogformat.h"

class TDataLogReader;

// Adds `marker` in row `row`, or, where that row holds a marker already, in
// the first later row without one (else the last earlier one), and writes
// the log to `path`. Returns the row the marker went into, or -1 with the
// reason in `message` (the file untouched).
int SaveDataLogWithMarker(const std::string& path, const TDataLogReader& log, int row, const TDataLogMarker& marker,
                          std::string& message);
