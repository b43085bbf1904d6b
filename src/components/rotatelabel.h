// A label that draws its caption rotated by Orientation tenths of a degree
// (900: reading upwards), centred in its area, over the label's colour. Not
// transparent; it does not size itself to the text.
#pragma once

#include <QColor>
#include <QWidget>

class TRotateLabel : public QWidget {
  Q_OBJECT

 public:
  explicit TRotateLabel(QWidget* parent = nullptr);

  int Orientation() const { return orientation_; }
  void SetOrientation(int tenths);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  void SetFont(const QFont& font);
  void SetColors(const QColor& background, const QColor& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int orientation_ = 0;
  QString caption_;
  QColor background_{0, 0, 0};
  QColor text_{255, 255, 0};
};
