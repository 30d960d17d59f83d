// A small fake desktop in which one guarded press is valid as built: the
// application "Fixture" (pid 4242) with one window (id 77) and, at path
// [0, 1], the button "Press me". Tests change one thing and look at the
// outcome.
#ifndef VESK_SAFEPRESS_TESTING_TEST_WORLD_H_
#define VESK_SAFEPRESS_TESTING_TEST_WORLD_H_

#include <string>

#include <nlohmann/json.hpp>

#include "platform/fake/fake_platform.h"
#include "safepress/identity.h"
#include "safepress/verify.h"

namespace vesk::safepress::testing {

struct PressWorld {
  static constexpr pid_t kPid = 4242;
  static constexpr std::uint32_t kWindowId = 77;
  static constexpr platform::Rect kFrame{100, 200, 400, 300};

  platform::FakePlatform fake;
  platform::FakeApp* app;
  platform::FakeNode* window;
  platform::FakeNode* group;
  platform::FakeNode* button;
  ExpectedIdentity expected;

  PressWorld() {
    app = &fake.addApp(kPid, "Fixture");
    app->bundleIdentifier("org.vesk.Fixture")
        .bundleURL("/usr/share/applications/org.vesk.Fixture.desktop")
        .executableURL("/opt/fixture/bin/vesk-fixture");
    window = &app->addWindow("Fixture", kFrame);
    group = &window->addChild("AXGroup");
    group->addChild("AXStaticText", "pressed 0");
    button = &group->addChild("AXButton", "Press me");
    button->set("AXEnabled", true).actions({"AXShowMenu", "AXPress"});
    fake.addWindowEntry(windowEntry(kFrame));

    expected.app = "Fixture";
    expected.pid = kPid;
    expected.windowId = kWindowId;
    expected.rect = kFrame;
    expected.path = {0, 1};
    expected.element = {{"role", "AXButton"}, {"title", "Press me"}};
  }

  static platform::Value windowEntry(platform::Rect bounds, std::int64_t number = kWindowId, pid_t pid = kPid,
                                     std::int64_t layer = platform::kLayerNormal) {
    return platform::FakePlatform::windowEntry(
        {.number = number, .pid = pid, .owner = "Fixture", .name = "Fixture", .layer = layer, .bounds = bounds});
  }

  // The window list with the one entry's bounds replaced.
  void setListBounds(platform::Rect bounds) { fake.setWindowList(platform::List{windowEntry(bounds)}); }

  ToolReply run() { return verifyAndPress(fake, expected); }
};

}  // namespace vesk::safepress::testing

#endif  // VESK_SAFEPRESS_TESTING_TEST_WORLD_H_
