// A panel filled with a two-colour gradient and framed by a bevel: the frame
// of every dialog, the splash and progress windows, the gauge title strips
// and the indicator tracks.
#pragma once

#include <QColor>
#include <QWidget>

class TGradientPanel : public QWidget {
  Q_OBJECT

 public:
  enum class Style { TopLeft, Vertical, Horizontal };
  enum class Bevel { None, Raised, Lowered };

  explicit TGradientPanel(QWidget* parent = nullptr);

  void SetColors(const QColor& start, const QColor& end);
  QColor StartColor() const { return start_; }
  QColor EndColor() const { return end_; }
  void SetStyle(Style style);
  void SetBevel(Bevel bevel, int width = 1);
  void SetBevelColors(const QColor& light, const QColor& shadow);
  Bevel BevelKind() const { return bevel_; }
  int BevelWidth() const { return bevelWidth_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor start_{128, 128, 128};
  QColor end_{0, 0, 0};
  Style style_ = Style::TopLeft;
  Bevel bevel_ = Bevel::None;
  int bevelWidth_ = 1;
  QColor bevelLight_{255, 255, 255};
  QColor bevelShadow_{64, 64, 64};
};
