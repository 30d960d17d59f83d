// Squircle: a rounded square whose corners have continuous curvature. A
// circular corner meets the straight edge with a jump in curvature (from 0
// to 1/radius), which the eye reads as a kink; here each corner is a
// superellipse quarter that leaves the edge with zero curvature and bends
// gradually, so the outline has no such jump.
//
// Each corner begins 1.528 × radius from the corner point (clamped to half
// the shorter side) and its exponent is chosen so that the corner is inset
// along the diagonal exactly as far as a circular corner of `radius` is:
// the badge reads as having that radius.
#ifndef VESK_SETUP_WINDOW_SQUIRCLE_H_
#define VESK_SETUP_WINDOW_SQUIRCLE_H_

#include <QColor>
#include <QPolygonF>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace vesk::setup {

// The closed outline of the squircle filling `rect`, clockwise from the top
// edge, with `pointsPerCorner` points on each corner curve.
QPolygonF squircleOutline(const QRectF& rect, qreal radius, int pointsPerCorner = 48);

// The outline filled with one colour, antialiased, on every scene graph
// backend.
class Squircle : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

 public:
  explicit Squircle(QQuickItem* parent = nullptr);

  QColor color() const { return color_; }
  void setColor(const QColor& color);
  qreal radius() const { return radius_; }
  void setRadius(qreal radius);

  void paint(QPainter* painter) override;

 signals:
  void colorChanged();
  void radiusChanged();

 private:
  QColor color_ = Qt::black;
  qreal radius_ = 0;
};

}  // namespace vesk::setup

#endif  // VESK_SETUP_WINDOW_SQUIRCLE_H_
