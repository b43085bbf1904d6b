// A window showing every display component with live sample data, and the
// parts of it that the screenshots are taken from.
#pragma once

#include <QWidget>

#include <vector>

class QTimer;
class TDigitalGauge;
class TPositionIndicator;
class TRangeIndicator;
class TStringGridPanel;

// The main window's upper panel: seven gauges in a row.
class TGaugeRow : public QWidget {
  Q_OBJECT

 public:
  explicit TGaugeRow(QWidget* parent = nullptr);
  void Show(int tick);

 private:
  std::vector<TDigitalGauge*> gauges_;
};

// The table grid with a sample fuel table and a running cell trace.
class TGridDemo : public QWidget {
  Q_OBJECT

 public:
  explicit TGridDemo(QWidget* parent = nullptr);
  void Show(int tick);
  TStringGridPanel* Panel() const { return panel_; }

 private:
  TStringGridPanel* panel_;
};

// The throttle calibration indicators on a dialog frame.
class TIndicatorDemo : public QWidget {
  Q_OBJECT

 public:
  explicit TIndicatorDemo(QWidget* parent = nullptr);
  ~TIndicatorDemo() override;
  void Show(int tick);

 private:
  TRangeIndicator* range_;
  TPositionIndicator* position_;
};

class TGalleryWindow : public QWidget {
  Q_OBJECT

 public:
  TGalleryWindow();

 private:
  void Tick();

  TGaugeRow* gauges_;
  TGridDemo* grid_;
  TIndicatorDemo* indicators_;
  QTimer* timer_;
  int tick_ = 0;
};
