// The outline of the logo badge: it fills its frame, reads as its radius,
// and bends without a jump in curvature where a corner meets an edge.
#include <QLineF>
#include <QPolygonF>

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "setup/window/squircle.h"

namespace vesk::setup {
namespace {

constexpr int kPoints = 48;

// Turning angle per unit length at each inner point of `points`.
std::vector<qreal> curvatures(const QPolygonF& points, int first, int last) {
  std::vector<qreal> k;
  for (int i = first + 1; i < last; ++i) {
    const QLineF in(points[i - 1], points[i]);
    const QLineF out(points[i], points[i + 1]);
    const qreal turn = std::abs(in.angleTo(out) > 180 ? 360 - in.angleTo(out) : in.angleTo(out));
    k.push_back((turn * std::numbers::pi / 180) / ((in.length() + out.length()) / 2));
  }
  return k;
}

struct BadgeCase {
  const char* name;
  friend void PrintTo(const BadgeCase& c, std::ostream* os) { *os << c.name; }
  QRectF rect;
  qreal radius;
};

class SquircleTest : public ::testing::TestWithParam<BadgeCase> {};

TEST_P(SquircleTest, FillsItsFrameAndReadsAsItsRadius) {
  const QRectF rect = GetParam().rect;
  const qreal r = GetParam().radius;
  const QPolygonF outline = squircleOutline(rect, r, kPoints);
  ASSERT_EQ(outline.size(), 4 * (kPoints + 1));
  const QRectF bounds = outline.boundingRect();
  EXPECT_NEAR(bounds.left(), rect.left(), 1e-9);
  EXPECT_NEAR(bounds.top(), rect.top(), 1e-9);
  EXPECT_NEAR(bounds.right(), rect.right(), 1e-9);
  EXPECT_NEAR(bounds.bottom(), rect.bottom(), 1e-9);
  // Halfway round each corner the outline is as far in along the diagonal
  // as a circular corner of the same radius.
  const qreal inset = r * (1 - std::numbers::sqrt2 / 2);
  const QPointF corners[] = {rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()};
  for (int c = 0; c < 4; ++c) {
    const QPointF middle = outline[c * (kPoints + 1) + kPoints / 2];
    EXPECT_NEAR(std::abs(middle.x() - corners[c].x()), inset, 0.01) << c;
    EXPECT_NEAR(std::abs(middle.y() - corners[c].y()), inset, 0.01) << c;
  }
}

TEST_P(SquircleTest, CurvatureRisesFromZeroAtTheEdges) {
  const qreal r = GetParam().radius;
  const QPolygonF outline = squircleOutline(GetParam().rect, r, kPoints);
  const std::vector<qreal> k = curvatures(outline, 0, kPoints);
  ASSERT_FALSE(k.empty());
  // A circular corner turns at 1/r from its first point on; this one starts
  // almost straight at both ends and peaks in the middle.
  EXPECT_LT(k.front(), 0.25 / r);
  EXPECT_LT(k.back(), 0.25 / r);
  const qreal peak = *std::max_element(k.begin(), k.end());
  EXPECT_GT(peak, 1.0 / r);
  EXPECT_LT(peak, 2.0 / r);
}

INSTANTIATE_TEST_SUITE_P(Squircle, SquircleTest,
                         ::testing::Values(BadgeCase{"LogoBadge", QRectF(0, 0, 48, 48), 13},
                                           BadgeCase{"Offset", QRectF(10, 20, 100, 60), 20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Squircle, DegenerateSizes) {
  EXPECT_TRUE(squircleOutline(QRectF(), 13).isEmpty());
  EXPECT_EQ(squircleOutline(QRectF(0, 0, 48, 48), 0), QPolygonF({{0, 0}, {48, 0}, {48, 48}, {0, 48}}));
  // A radius beyond half the side still gives a closed, bounded outline.
  const QPolygonF round = squircleOutline(QRectF(0, 0, 48, 48), 100, kPoints);
  EXPECT_EQ(round.boundingRect(), QRectF(0, 0, 48, 48));
}

}  // namespace
}  // namespace vesk::setup
