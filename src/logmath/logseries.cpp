#include "logmath/logseries.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "channels/logging/datalogreader.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double Slope(std::span<const double> times, std::span<const double> values, std::size_t from, std::size_t to) {
  const double step = times[to] - times[from];
  if (!(step > 0.0)) return kNaN;
  return (values[to] - values[from]) / step;
}

}  // namespace

std::vector<double> SeriesTimes(const TDataLogReader& log) {
  std::vector<double> times(static_cast<std::size_t>(log.RowCount()));
  for (std::size_t row = 0; row < times.size(); ++row) times[row] = log.Time(static_cast<int>(row));
  return times;
}

std::vector<double> SeriesValues(const TDataLogReader& log, int column) {
  std::vector<double> values(static_cast<std::size_t>(log.RowCount()));
  for (std::size_t row = 0; row < values.size(); ++row) values[row] = log.Value(static_cast<int>(row), column);
  return values;
}

std::vector<double> SeriesRate(std::span<const double> times, std::span<const double> values) {
  const std::size_t rows = std::min(times.size(), values.size());
  std::vector<double> rates(rows, kNaN);
  if (rows < 2) return rates;
  rates[0] = Slope(times, values, 0, 1);
  for (std::size_t row = 1; row < rows; ++row) rates[row] = Slope(times, values, row - 1, row);
  return rates;
}

// A window of rows slides along: rows enter at its front and leave at its
// back, so each row is added and taken away once. The running sums start
// again whenever the window empties, which keeps rounding from building up
// over a long log.
std::vector<double> SeriesSmooth(std::span<const double> times, std::span<const double> values, double seconds) {
  const std::size_t rows = std::min(times.size(), values.size());
  std::vector<double> smoothed(rows, kNaN);
  const double half = seconds / 2.0;
  std::size_t back = 0, front = 0;  // the window is [back, front)
  double sum = 0.0;
  std::size_t counted = 0;
  for (std::size_t row = 0; row < rows; ++row) {
    while (front < rows && times[front] <= times[row] + half) {
      if (std::isfinite(values[front])) {
        sum += values[front];
        ++counted;
      }
      ++front;
    }
    while (back < front && times[back] < times[row] - half) {
      if (std::isfinite(values[back])) {
        sum -= values[back];
        --counted;
      }
      ++back;
    }
    if (counted == 0) sum = 0.0;
    smoothed[row] = counted > 0 ? sum / static_cast<double>(counted) : kNaN;
  }
  return smoothed;
}
