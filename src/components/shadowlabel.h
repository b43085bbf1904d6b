// A caption drawn with a 3-D shadow: the text once in the shadow colour,
// offset down and right, and over it in the text colour. Transparent: the
// panel behind it shows through.
#pragma once

#include <QColor>
#include <QWidget>

class TShadowLabel : public QWidget {
  Q_OBJECT

 public:
  explicit TShadowLabel(const QString& text = QString(), QWidget* parent = nullptr);

  QString Text() const { return text_; }
  void SetText(const QString& text);
  QColor TextColor() const { return color_; }
  void SetColors(const QColor& text, const QColor& shadow);
  void SetAlignment(Qt::Alignment alignment);
  // 0 draws no shadow.
  void SetShadowDepth(int pixels);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor color_{0, 0x8A, 0x57};
  QColor shadow_{0, 0, 0};
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
  int depth_ = 1;
};
