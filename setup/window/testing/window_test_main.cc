// Runs the window tests offscreen with software rendering and the bundled
// fonts, without a display or a session bus.
#include <QAccessible>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include "setup/window/accessible_item.h"
#include "setup/window/bundled_fonts.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
  ::testing::InitGoogleTest(&argc, argv);
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("VESKSetup"));
  vesk::setup::loadBundledFonts(vesk::setup::bundledFontDir());
  vesk::setup::installAccessibleItems();
  // Accessible names and roles are only filled in while accessibility is on.
  QAccessible::setActive(true);
  return RUN_ALL_TESTS();
}
