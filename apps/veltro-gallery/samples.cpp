/*
 * Produces deterministic sample data: a fuel trim table written into a grid, and a throttle and
 * RPM pair for a given tick.
 */
#include "samples.h"

#include "components/vqstringgrid.h"

#include <algorithm>
#include <cmath>

void FillFuelTable(TVQStringGrid* grid, int cols, int rows) {
  grid->SetColCount(cols);
  grid->SetRowCount(rows);
  for (int c = 1; c < cols; ++c) grid->SetCells(c, 0, QString::number(std::lround(100.0 * (c - 1) / (cols - 2))));
  // Integer step: with 13 rows, 11000 / 11 is 1000, so the RPM labels run from 1000 to 12000.
  for (int r = 1; r < rows; ++r) grid->SetCells(0, r, QString::number(1000 + (r - 1) * (11000 / (rows - 2))));
  for (int r = 1; r < rows; ++r) {
    for (int c = 1; c < cols; ++c) {
      const double rpm = (r - 1.0) / (rows - 2), tps = (c - 1.0) / (cols - 2);
      const double trim = 9 * std::sin(rpm * 3.1) * tps - 4 * (1 - tps) * (1 - rpm) + 3 * std::cos(rpm * 7) * tps * tps;
      grid->SetCells(c, r, QString::number(std::lround(trim)));
    }
  }
}

void SampleOperatingPoint(int t, double* throttle, double* rpm) {
  // A pull through the gears: throttle opens, RPM climbs, a shift drops it.
  const double phase = std::fmod(t * 0.05, 4.0);
  *throttle = std::clamp(15 + 70 * std::sin(std::min(phase, 1.5)) + 5 * std::sin(t * 0.3), 0.0, 100.0);
  *rpm = 2500 + 2600 * phase + 300 * std::sin(t * 0.17);
}
