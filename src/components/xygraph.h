// An X/Y line chart: two axes with their limits, titles and decimals, a main
// and a sub grid, and named curves of points drawn as solid lines one pixel
// wide. It takes no user input; its users set the limits and the points and
// it repaints. Transparent outside the lines: the panel behind it shows.
#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <vector>

class TXYGraph : public QWidget {
  Q_OBJECT

 public:
  struct Curve {
    int id = 0;
    QString name;
    QColor color;
    std::vector<QPointF> points;
  };

  explicit TXYGraph(QWidget* parent = nullptr);

  void SetXAxis(double minimum, double maximum);
  void SetYAxis(double minimum, double maximum);
  double XMinimum() const { return xMin_; }
  double XMaximum() const { return xMax_; }
  double YMinimum() const { return yMin_; }
  double YMaximum() const { return yMax_; }
  void SetAxisTitles(const QString& x, const QString& y);
  // Decimals of the scale labels.
  void SetDecimals(int x, int y);
  // Grid lines and scale labels; axis titles.
  void SetColors(const QColor& scale, const QColor& title);

  // A new empty curve; returns its handle (never 0).
  int AddCurve(const QString& name, const QColor& color);
  // Unknown handles (and 0) are ignored.
  void DeleteCurve(int id);
  void AddPoint(int id, double x, double y);
  // Removes every curve.
  void Reset();
  // The curve of a handle, or null.
  const Curve* FindCurve(int id) const;
  int CurveCount() const { return static_cast<int>(curves_.size()); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRectF PlotArea() const;
  QPointF ToPixels(const QRectF& area, double x, double y) const;
  void PaintGrid(QPainter& painter, const QRectF& area) const;
  void PaintTitles(QPainter& painter, const QRectF& area) const;

  double xMin_ = 0, xMax_ = 1, yMin_ = 0, yMax_ = 1;
  QString xTitle_, yTitle_;
  int xDecimals_ = 0, yDecimals_ = 0;
  QColor scaleColor_{128, 128, 128};
  QColor titleColor_{255, 255, 255};
  std::vector<Curve> curves_;
  int nextId_ = 1;
};
