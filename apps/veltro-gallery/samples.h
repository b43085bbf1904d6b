// Sample data and the main window's look for the component gallery and the
// grid benchmark.
#pragma once

#include <QString>

class TDigitalGauge;
class TStringGridPanel;
class TVQStringGrid;

// A fuel trim table: RPM down the left column, throttle along the top row.
void FillFuelTable(TVQStringGrid* grid, int cols, int rows);

// The settings of the main window's table grid.
void StyleAsMainTable(TStringGridPanel* panel);

// A gauge as the gauge manager sets one up, in the theme colours.
void StyleGauge(TDigitalGauge* gauge, const QString& title, int indicators, int precision, int digits);

// Operating point of a sample run at tick t: throttle (%) and RPM.
void SampleOperatingPoint(int t, double* throttle, double* rpm);
