#include "platform/linux/x11/x11_window_match.h"

#include <gtest/gtest.h>

namespace vesk::platform {
namespace {

struct MatchCase {
  const char* what;
  ClientGeometry window;
  Rect extents;
  bool windowRelative;
  std::optional<ExtentsForm> expected;
};

// Geometries as measured on a private desktop under openbox.
const ClientGeometry kQt{{272, 245, 735, 549}, {}, {1, 1, 20, 5}};
const ClientGeometry kLibreOffice{{0, 19, 1280, 1005}, {}, {0, 0, 19, 0}};
const ClientGeometry kGtk3Shadow{{90, 40, 1000, 700}, {23, 23, 17, 29}, {}};
const ClientGeometry kGtk4{{0, 100, 1280, 823}, {}, {0, 0, 0, 0}};

// GTK 4 measures from inside the margin it keeps around its window: a
// 1342x832 X window at (300, 200) reports (0, 0) 1332x822, and a check box
// it reports at (14, 442) is drawn at (319, 647).
TEST(X11WindowMatchTest, WindowRelativePositionsStartInsideTheMargin) {
  const ClientGeometry plain{{300, 200, 1342, 832}, {}, {}};
  EXPECT_EQ(insetOrigin(plain, {0, 0, 1332, 822}), (Point{305, 205}));
  // With a compositor GTK declares its shadow, and the bounds leave it out.
  const ClientGeometry shadowed{{300, 200, 1390, 880}, {23, 23, 17, 29}, {}};
  EXPECT_EQ(insetOrigin(shadowed, {0, 0, 1344, 834}), (Point{323, 217}));
}

TEST(X11WindowMatchTest, WindowsOfOneSizeAreToldApartOnlyByATitleOfTheirOwn) {
  const std::optional<std::string> none;
  const struct {
    const char* what;
    std::vector<std::optional<std::string>> titles;
    std::optional<std::size_t> expected;
  } cases[] = {
      {"one window, whatever its title", {"Other"}, 0},
      {"the one with the title", {"Other", "Editor", none}, 1},
      {"twins: two carry the title", {"Editor", "Editor"}, std::nullopt},
      {"no title matches", {"Other", none}, std::nullopt},
      {"no titles at all", {none, none}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(whichOfOneSize(c.titles, "Editor"), c.expected) << c.what;
}

TEST(X11WindowMatchTest, ExtentsAreRecognisedInEachToolkitsForm) {
  const MatchCase cases[] = {
      {"Qt reports the client window", kQt, {272, 245, 735, 549}, false, ExtentsForm::kBounds},
      {"within the tolerance", kQt, {273, 247, 734, 550}, false, ExtentsForm::kBounds},
      {"beyond the tolerance", kQt, {275, 245, 735, 549}, false, std::nullopt},
      {"LibreOffice reports the frame", kLibreOffice, {0, 0, 1280, 1024}, false, ExtentsForm::kFrame},
      {"GTK 3 leaves its shadow out", kGtk3Shadow, {113, 57, 954, 654}, false, ExtentsForm::kBounds},
      {"a toolkit counting the shadow in", kGtk3Shadow, {90, 40, 1000, 700}, false, ExtentsForm::kClient},
      {"GTK 4 at the window's origin, a margin inside", kGtk4, {0, 0, 1270, 813}, true, ExtentsForm::kInset},
      {"window-relative only when the toolkit is", kGtk4, {0, 0, 1270, 813}, false, std::nullopt},
      {"a smaller window is no match", kGtk4, {0, 0, 1100, 813}, true, std::nullopt},
      {"a larger window is no match", kGtk4, {0, 0, 1290, 813}, true, std::nullopt},
      {"window-relative extents start near the origin", kGtk4, {200, 0, 1270, 813}, true, std::nullopt},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(extentsForm(c.window, c.extents, c.windowRelative), c.expected) << c.what;
  }
}

TEST(X11WindowMatchTest, BoundsAreTheClientLessTheShadowWhateverTheFrame) {
  EXPECT_EQ(windowBounds(kLibreOffice), (Rect{0, 19, 1280, 1005}));
  EXPECT_EQ(windowBounds(kGtk3Shadow), (Rect{113, 57, 954, 654}));
  // A shadow wider than the window leaves an empty area, never a negative one.
  EXPECT_EQ(windowBounds(ClientGeometry{{5, 5, 10, 10}, {8, 8, 8, 8}, {}}), (Rect{13, 13, 0, 0}));
}

}  // namespace
}  // namespace vesk::platform
