// Sample data for the component gallery and the grid benchmark.
#pragma once

class TVQStringGrid;

// A fuel trim table: RPM down the left column, throttle along the top row.
void FillFuelTable(TVQStringGrid* grid, int cols, int rows);

// Operating point of a sample run at tick t: throttle (%) and RPM.
void SampleOperatingPoint(int t, double* throttle, double* rpm);
