// Over many random worlds, and random changes while the checks run: a press
// happens only on a button whose every identity held when the re-check
// began, and an untouched valid world is always pressed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "safepress/test_world.h"
#include "safepress/verify.h"

namespace vesk::safepress {
namespace {

using platform::Element;
using platform::FakeNode;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::Value;
using testing::PressWorld;

template <typename T>
const T& pick(std::mt19937& rng, const std::vector<T>& options) {
  return options[std::uniform_int_distribution<std::size_t>(0, options.size() - 1)(rng)];
}

Rect nudged(Rect r, std::mt19937& rng) {
  const double delta = pick<double>(rng, {-3, -2.01, -2, -1.5, 0, 1, 2, 2.01, 3});
  switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
    case 0: r.x += delta; break;
    case 1: r.y += delta; break;
    case 2: r.width += delta; break;
    default: r.height += delta; break;
  }
  return r;
}

Rect axFrame(PressWorld& w) {
  const Point* p = w.window->get("AXPosition") ? w.window->get("AXPosition")->asPoint() : nullptr;
  const Size* s = w.window->get("AXSize") ? w.window->get("AXSize")->asSize() : nullptr;
  return p && s ? Rect{p->x, p->y, s->width, s->height} : PressWorld::kFrame;
}

// Kinds of change that never happen to a live object: an application
// keeps its names, a window its role, an element its owner.
bool lifelong(int kind) { return kind == 15 || kind == 16 || kind == 18; }

// One random change to the world, of any kind the checks look at; returns
// its number for the failure message. While a run goes on, only changes
// that a live desktop can make are drawn.
int perturb(PressWorld& w, std::mt19937& rng, bool during) {
  int kind;
  do kind = std::uniform_int_distribution<int>(0, 21)(rng);
  while (during && lifelong(kind));
  switch (kind) {
    case 0: {
      const Rect r = nudged(axFrame(w), rng);
      w.window->set("AXPosition", Point{r.x, r.y}).set("AXSize", Size{r.width, r.height});
      break;
    }
    case 1: w.setListBounds(nudged(PressWorld::kFrame, rng)); break;
    case 2: {
      const Rect r = nudged(axFrame(w), rng);
      w.window->set("AXPosition", Point{r.x, r.y}).set("AXSize", Size{r.width, r.height});
      w.setListBounds(r);
      break;
    }
    case 3: w.app->addWindow("Second", Rect{0, 0, 50, 50}); break;
    case 4:
      w.fake.addWindowEntry(PressWorld::windowEntry({0, 0, 50, 50}, 78, PressWorld::kPid,
                                                    pick<std::int64_t>(rng, {0, 3, 24})));
      break;
    case 5: w.fake.addWindowEntry(PressWorld::windowEntry(PressWorld::kFrame, 79, 777)); break;
    case 6:
      if (rng() % 2) w.fake.setWindowList(std::nullopt);
      else w.fake.setWindowList(platform::List{});
      break;
    case 7: if (!w.button->removed()) w.button = &w.button->recreate(); break;
    case 8: if (!w.window->removed()) w.window = &w.window->recreate(); break;
    case 9:
      w.button->set("AXTitle", pick<std::string>(rng, {"Press me", "Pressed", "press me", std::string(600, 'P')}));
      break;
    case 10: {
      const int choice = std::uniform_int_distribution<int>(0, 6)(rng);
      const std::vector<Value> values = {true, false, 1, 0, 2, "1", 1.0};
      w.button->set("AXEnabled", values[static_cast<std::size_t>(choice)]);
      if (choice == 6 && rng() % 2) w.button->unset("AXEnabled");
      break;
    }
    case 11:
      if (rng() % 4 == 0) w.button->failActionNames(platform::kAXErrorFailure);
      else w.button->actions(pick<std::vector<std::string>>(rng, {{"AXPress"}, {}, {"AXShowMenu"}}));
      break;
    case 12:
      if (rng() % 2) w.button->parent()->insertChild(0, "AXButton", "Press me");
      else if (w.button->parent()->childCount() > 1) w.button->parent()->child(0).remove();
      break;
    case 13: w.app->terminate(); break;
    case 14: w.fake.reusePid(PressWorld::kPid); break;
    case 15:
      w.app->localizedName("Other").bundleIdentifier(std::nullopt).bundleURL(std::nullopt).executableURL(
          std::nullopt);
      break;
    case 16: w.window->set("AXRole", pick<std::string>(rng, {"AXWindow", "AXSheet"})); break;
    case 17: w.group->failRead("AXChildren", rng() % 2 ? platform::kAXErrorCannotComplete : 0); break;
    case 18: w.button->failGetPid(rng() % 2 ? platform::kAXErrorFailure : 0); break;
    case 19:
      if (rng() % 3 == 0) w.button->unset("AXValue");
      else w.button->set("AXValue", pick<Value>(rng, {1, "1", 1.0}));
      break;
    case 20: w.fake.setWindowList(platform::List{PressWorld::windowEntry(PressWorld::kFrame, 78)}); break;
    default: {
      // Another window object takes the place of the first in AXWindows,
      // while the first still answers.
      FakeNode& other = w.app->addWindow("Fixture", PressWorld::kFrame);
      w.app->root().set("AXWindows", platform::List{other.element()});
      break;
    }
  }
  return kind;
}

bool within2(double a, double b) { return std::fabs(a - b) <= 2.0; }
bool within2(const Rect& a, const Rect& b) {
  return within2(a.x, b.x) && within2(a.y, b.y) && within2(a.width, b.width) && within2(a.height, b.height);
}

// The button the request names, when every identity holds in the world as
// it is now for `process`, the process that had the pid when the checks
// began (its name is what it was then: a process keeps its name); nothing
// otherwise. Reads the world through the platform calls but judges it on
// its own.
std::optional<Element> validTarget(PressWorld& w, const std::optional<platform::RunningApp>& process) {
  platform::FakePlatform& f = w.fake;
  const platform::FakeApp* app = f.app(PressWorld::kPid);
  if (!process || process->localizedName != "Fixture") return std::nullopt;
  if (!app || app->record().startTime != process->startTime) return std::nullopt;

  std::optional<Value> list = f.copyWindowList(17, 0);
  int normal = 0;
  bool expected = false;
  for (const Value& e : list && list->asList() ? *list->asList() : platform::List{}) {
    if (*e.find(platform::kWindowOwnerPID)->asInt() != PressWorld::kPid) continue;
    if (*e.find(platform::kWindowLayer)->asInt() != 0) continue;
    ++normal;
    expected |= *e.find(platform::kWindowNumber)->asInt() == PressWorld::kWindowId &&
                within2(*platform::rectFromDict(*e.find(platform::kWindowBounds)), PressWorld::kFrame);
  }
  if (normal != 1 || !expected) return std::nullopt;

  auto read = [&](const Element& e, const char* attribute) -> std::optional<Value> {
    Value v;
    if (f.copyAttributeValue(e, attribute, &v) != 0) return std::nullopt;
    return v;
  };
  std::optional<Value> windows = read(f.createApplication(PressWorld::kPid), "AXWindows");
  if (!windows || !windows->asList() || windows->asList()->size() != 1) return std::nullopt;
  const Element window = *windows->asList()->front().asElement();
  std::optional<Value> role = read(window, "AXRole"), position = read(window, "AXPosition"),
                       size = read(window, "AXSize");
  if (!role || role->asString() == nullptr || *role->asString() != "AXWindow") return std::nullopt;
  if (!position || !size || !position->asPoint() || !size->asSize()) return std::nullopt;
  const Rect axRect{position->asPoint()->x, position->asPoint()->y, size->asSize()->width, size->asSize()->height};
  if (!within2(axRect, PressWorld::kFrame)) return std::nullopt;

  Element current = window;
  for (std::uint32_t index : w.expected.path) {
    std::optional<Value> children = read(current, "AXChildren");
    if (!children || !children->asList() || index >= children->asList()->size()) return std::nullopt;
    current = *(*children->asList())[index].asElement();
  }
  std::optional<Value> buttonRole = read(current, "AXRole"), title = read(current, "AXTitle"),
                       description = read(current, "AXDescription"), value = read(current, "AXValue"),
                       enabled = read(current, "AXEnabled");
  if (!buttonRole || buttonRole->asString() == nullptr || *buttonRole->asString() != "AXButton") return std::nullopt;
  if (!title || title->asString() == nullptr || *title->asString() != "Press me") return std::nullopt;
  if (description || value) return std::nullopt;
  if (!enabled || !(enabled->number() == 1.0) || enabled->isString()) return std::nullopt;
  std::vector<std::string> actions;
  if (f.copyActionNames(current, &actions) != 0 ||
      std::find(actions.begin(), actions.end(), "AXPress") == actions.end()) {
    return std::nullopt;
  }
  pid_t owner = 0;
  if (f.getPid(current, &owner) != 0 || owner != PressWorld::kPid) return std::nullopt;
  return current;
}

TEST(SafepressVerifyProperty, PressesOnlyWhenEveryIdentityHeldAtTheRecheck) {
  const unsigned base = std::getenv("VESK_PROPERTY_SEED") ? std::strtoul(std::getenv("VESK_PROPERTY_SEED"), nullptr, 10)
                                                          : 20240611u;
  constexpr int kCases = 4000;
  int pressed = 0, refusedAfterChange = 0;
  for (int i = 0; i < kCases; ++i) {
    const unsigned seed = base + static_cast<unsigned>(i);
    std::mt19937 rng(seed);
    PressWorld world;
    const int before = std::uniform_int_distribution<int>(0, 2)(rng);
    std::string story = "changes before:";
    for (int n = 0; n < before; ++n) story += " " + std::to_string(perturb(world, rng, false));
    story += "; during:";

    // Up to two changes at random moments of the run, none after the
    // re-check has begun: the re-check is the last look before the press.
    std::vector<int> moments;
    for (int n = std::uniform_int_distribution<int>(0, 2)(rng); n > 0; --n) {
      moments.push_back(std::uniform_int_distribution<int>(1, 45)(rng));
    }
    int call = 0;
    bool recheckBegun = false, changed = false;
    std::optional<platform::RunningApp> process = world.app->record();
    world.fake.setHook([&](std::string_view operation) {
      ++call;
      if (!recheckBegun) {
        for (int m : moments) {
          if (m == call) {
            story += " " + std::to_string(perturb(world, rng, true)) + "@" + std::string(operation);
            changed = true;
          }
        }
      }
      if (operation == "copyAttributeValue" && world.fake.calls("copyAttributeValue:AXWindows") == 2) {
        recheckBegun = true;
      }
      if (operation == "runningApplicationWithPid") {
        const platform::FakeApp* app = world.fake.app(PressWorld::kPid);
        process = app ? std::optional(app->record()) : std::nullopt;
      }
    });
    const ToolReply reply = world.run();
    world.fake.setHook(nullptr);

    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + story + ", reply " + reply.json);
    ASSERT_TRUE(reply.status == 0 || reply.status == 12) << reply.status;
    const std::optional<Element> target = validTarget(world, process);
    if (reply.status == 0) {
      ++pressed;
      ASSERT_EQ(world.fake.performed().size(), 1u);
      ASSERT_TRUE(target.has_value()) << "pressed although an identity did not hold";
      ASSERT_EQ(world.fake.performed()[0].element, *target);
    } else {
      ASSERT_TRUE(world.fake.performed().empty());
      ASSERT_TRUE(changed || !target.has_value()) << "a valid, untouched world was refused";
      refusedAfterChange += changed;
    }
  }
  // The generator must reach both sides of the property.
  EXPECT_GT(pressed, kCases / 10);
  EXPECT_GT(refusedAfterChange, kCases / 10);
}

}  // namespace
}  // namespace vesk::safepress
