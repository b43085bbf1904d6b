// The time functions of formula channels, over whole columns: a column's
// values with the log's times (seconds, in order), one of each a row.
#pragma once

#include <span>
#include <vector>

class TDataLogReader;

// The log's times, one a row.
std::vector<double> SeriesTimes(const TDataLogReader& log);
// Column `column`'s values, one a row; NaN where the log has none.
std::vector<double> SeriesValues(const TDataLogReader& log, int column);

// Change per second: each row against the row before it (the first row
// against the second). NaN where either value is missing or the two rows
// share a time.
std::vector<double> SeriesRate(std::span<const double> times, std::span<const double> values);

// The average of the values within `seconds` / 2 before and after each
// row's time, rows without a finite value left out; NaN where the window holds no
// value. `seconds` above zero.
std::vector<double> SeriesSmooth(std::span<const double> times, std::span<const double> values, double seconds);
