// A part of a read data log written as a log of its own: the rows from one
// time to another (both included) and some of the channels, with their
// times, values (at each column's decimals) and markers as they were read,
// and the map's field when the log names one. `veltroctl log cut` and the
// window's Export Range write with it, so both give the same file.
#pragma once

#include <span>
#include <string>

class TDataLogReader;

// The file's text: the header, then one line per row whose time is in
// [from, to], of the channel columns `columns` (0 is the first after the
// time) in that order; a column outside the log is left out.
std::string DataLogCutText(const TDataLogReader& log, double from, double to, std::span<const int> columns);

// Writes DataLogCutText to `path`, replaced only once it is whole; never
// over `source`, the file the log was read from (empty: none named). False
// with the reason in `message`, the file untouched.
bool SaveDataLogCut(const std::string& path, const std::string& source, const TDataLogReader& log, double from,
                    double to, std::span<const int> columns, std::string& message);
