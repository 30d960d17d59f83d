#include "setup/window/squircle.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesk::setup {
namespace {

// How far from the corner point the curve begins, in radii: the usual
// extent of continuous-curvature corners.
constexpr qreal kExtent = 1.528;

// The exponent whose superellipse quarter of size `extent` is inset along
// the diagonal by `inset`: extent · (1 − 2^(−1/n)) = inset.
qreal exponentFor(qreal extent, qreal inset) {
  const qreal ratio = 1 - inset / extent;
  // ratio lies in (0.5, 1) for every radius below the extent; n > 2 keeps the
  // curvature at the edges at zero.
  return std::max(2.0001, -std::log(2.0) / std::log(ratio));
}

}  // namespace

QPolygonF squircleOutline(const QRectF& rect, qreal radius, int pointsPerCorner) {
  QPolygonF outline;
  if (rect.isEmpty()) return outline;
  const qreal half = std::min(rect.width(), rect.height()) / 2;
  radius = std::clamp(radius, 0.0, half);
  if (radius <= 0 || pointsPerCorner < 2) {
    QPolygonF square(rect);
    square.removeLast();  // QPolygonF(rect) repeats its first point
    return square;
  }

  const qreal extent = std::min(kExtent * radius, half);
  const qreal inset = std::min(radius * (1 - std::numbers::sqrt2 / 2), extent * 0.49);
  const qreal n = exponentFor(extent, inset);

  // One corner, from its start on the edge before it to its end on the edge
  // after it, as offsets (along, across) from the corner point: the point at
  // parameter t of |x|^n + |y|^n = 1 scaled to `extent`.
  const auto corner = [&](QPointF point, QPointF along, QPointF across) {
    for (int i = 0; i <= pointsPerCorner; ++i) {
      const qreal t = (std::numbers::pi / 2) * i / pointsPerCorner;
      const qreal a = extent * (1 - std::pow(std::sin(t), 2 / n));
      const qreal b = extent * (1 - std::pow(std::cos(t), 2 / n));
      outline.append(point + along * a + across * b);
    }
  };
  // Clockwise in screen coordinates (y down): top-left, top-right,
  // bottom-right, bottom-left. Each corner starts on the edge it follows.
  corner(rect.topLeft(), QPointF(0, 1), QPointF(1, 0));
  corner(rect.topRight(), QPointF(-1, 0), QPointF(0, 1));
  corner(rect.bottomRight(), QPointF(0, -1), QPointF(-1, 0));
  corner(rect.bottomLeft(), QPointF(1, 0), QPointF(0, -1));
  return outline;
}

Squircle::Squircle(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void Squircle::setColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  emit colorChanged();
  update();
}

void Squircle::setRadius(qreal radius) {
  if (radius == radius_) return;
  radius_ = radius;
  emit radiusChanged();
  update();
}

void Squircle::paint(QPainter* painter) {
  QPainterPath path;
  path.addPolygon(squircleOutline(QRectF(0, 0, width(), height()), radius_));
  path.closeSubpath();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->fillPath(path, color_);
}

}  // namespace vesk::setup
