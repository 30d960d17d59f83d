// Random changes to a PressWorld and an independent judge of whether a
// guarded press may happen in it: shared by the property test and the fuzz
// target. The judge reads the world through the platform calls but decides
// on its own, without the checks it is meant to catch out.
#ifndef VESK_SAFEPRESS_TESTING_TEST_ORACLE_H_
#define VESK_SAFEPRESS_TESTING_TEST_ORACLE_H_

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "safepress/identity.h"
#include "safepress/testing/test_world.h"

namespace vesk::safepress::testing {

// A source of choices: a seeded generator in tests, the input in fuzzing.
class Chooser {
 public:
  virtual ~Chooser() = default;
  // A number in 0..n-1 (n > 0).
  virtual unsigned below(unsigned n) = 0;

  // The list must not be empty, since below needs n > 0. The result is a reference into the list,
  // so with a braced list it holds only until the end of the calling expression; callers copy it
  // or use it up there.
  template <typename T>
  const T& pick(const std::vector<T>& options) {
    return options[below(static_cast<unsigned>(options.size()))];
  }
};

// Shifts one of the four fields. The steps lie on both sides of the tolerance of 2 points: an x of
// 100 may become 102, which still passes, or 102.01, which does not. NAN fails the comparison, and
// 0 leaves a valid world valid.
inline platform::Rect nudged(platform::Rect r, Chooser& c) {
  const double delta = c.pick<double>({-3, -2.01, -2, -1.5, 0, 1, 2, 2.01, 3, NAN});
  switch (c.below(4)) {
    case 0: r.x += delta; break;
    case 1: r.y += delta; break;
    case 2: r.width += delta; break;
    default: r.height += delta; break;
  }
  return r;
}

// The frame the window reports now, so that repeated nudges add up: two of 2 points leave it 4
// off. When position or size is missing or has another type, it falls back to the frame the world
// was built with.
inline platform::Rect axFrame(const PressWorld& w) {
  const platform::Value* position = w.window->get("AXPosition");
  const platform::Value* size = w.window->get("AXSize");
  const platform::Point* p = position ? position->asPoint() : nullptr;
  const platform::Size* s = size ? size->asSize() : nullptr;
  return p && s ? platform::Rect{p->x, p->y, s->width, s->height} : PressWorld::kFrame;
}

// Kinds of change that never happen to a live object: an application keeps
// its names, a window its role, an element its owner.
inline bool lifelong(unsigned kind) { return kind == 15 || kind == 16 || kind == 18; }

// One change to the world, of any kind the checks look at; gives its number
// for failure messages. `during` draws only changes a live desktop makes.
inline unsigned perturb(PressWorld& w, Chooser& c, bool during) {
  using platform::List, platform::Point, platform::Rect, platform::Size, platform::Value;
  unsigned kind;
  // Draws 0 to 21, where 21 lands in the default branch. During a run the lifelong kinds are drawn
  // again rather than skipped, so one change is still made.
  do kind = c.below(22);
  while (during && lifelong(kind));
  switch (kind) {
    case 0: {
      const Rect r = nudged(axFrame(w), c);
      w.window->set("AXPosition", Point{r.x, r.y}).set("AXSize", Size{r.width, r.height});
      break;
    }
    // This replaces the whole list, so entries added by an earlier change go too.
    case 1: w.setListBounds(nudged(PressWorld::kFrame, c)); break;
    case 2: {
      // Moves both views of the window together, so they agree with each other and only the
      // distance from the expected rectangle can decide.
      const Rect r = nudged(axFrame(w), c);
      w.window->set("AXPosition", Point{r.x, r.y}).set("AXSize", Size{r.width, r.height});
      w.setListBounds(r);
      break;
    }
    case 3: w.app->addWindow("Second", Rect{0, 0, 50, 50}); break;
    case 4:
      // On layer 0 this is a second normal window and rules the press out; on 3 or 24 it must not
      // count.
      w.fake.addWindowEntry(PressWorld::windowEntry({0, 0, 50, 50}, 78, PressWorld::kPid, c.pick<std::int64_t>({0, 3, 24})));
      break;
    // The same frame but another process, so the judge skips it.
    case 5: w.fake.addWindowEntry(PressWorld::windowEntry(PressWorld::kFrame, 79, 777)); break;
    case 6:
      // A missing list and an empty one are different inputs that must both rule the press out.
      if (c.below(2)) w.fake.setWindowList(std::nullopt);
      else w.fake.setWindowList(List{});
      break;
    // The world's pointer follows the new object, so that later changes reach it and not the
    // discarded one.
    case 7: if (!w.button->removed()) w.button = &w.button->recreate(); break;
    case 8:
      if (!w.window->removed()) {
        w.window = &w.window->recreate();
        w.group = &w.window->child(0);
        if (!w.button->removed()) break;
        // The button is normally child 1. If an earlier change removed its sibling, the group has
        // one child and index 0 is taken.
        w.button = &w.group->child(std::min<std::size_t>(1, w.group->childCount() - 1));
      }
      break;
    case 9: w.button->set("AXTitle", c.pick<std::string>({"Press me", "Pressed", "press me", std::string(600, 'P')})); break;
    case 10: {
      const unsigned choice = c.below(8);
      if (choice == 7) w.button->unset("AXEnabled");
      else w.button->set("AXEnabled", std::vector<Value>{true, false, 1, 0, 2, "1", 1.0}[choice]);
      break;
    }
    case 11:
      if (c.below(4) == 0) w.button->failActionNames(platform::kAXErrorFailure);
      else w.button->actions(c.pick<std::vector<std::string>>({{"AXPress"}, {}, {"AXShowMenu"}}));
      break;
    case 12:
      // Inserting in front moves the button from index 1 to 2, so the path [0, 1] ends at the
      // label; removing the label moves it to 0 and leaves index 1 out of range. The guard keeps
      // one child in the group.
      if (c.below(2)) w.group->insertChild(0, "AXButton", "Press me");
      else if (w.group->childCount() > 1) w.group->child(0).remove();
      break;
    case 13: w.app->terminate(); break;
    // The pid stays in use but belongs to another process, which validTarget tells by the start
    // time.
    case 14: w.fake.reusePid(PressWorld::kPid); break;
    case 15: w.app->localizedName("Other").bundleIdentifier(std::nullopt).bundleURL(std::nullopt).executableURL(std::nullopt); break;
    case 16: w.window->set("AXRole", c.pick<std::string>({"AXWindow", "AXSheet"})); break;
    case 17: w.group->failRead("AXChildren", c.below(2) ? platform::kAXErrorCannotComplete : platform::kAXErrorSuccess); break;
    case 18: w.button->failGetPid(c.below(2) ? platform::kAXErrorFailure : platform::kAXErrorSuccess); break;
    case 19:
      if (c.below(3) == 0) w.button->unset("AXValue");
      else w.button->set("AXValue", c.pick<Value>({1, "1", 1.0, 0.5, true}));
      // The identity expects no value, so each of these is a mismatch until the attribute is unset
      // again.
      break;
    // The right bounds under the wrong window id.
    case 20: w.fake.setWindowList(List{PressWorld::windowEntry(PressWorld::kFrame, 78)}); break;
    default: {
      // Another window object takes the place of the first in AXWindows,
      // while the first still answers.
      platform::FakeNode& other = w.app->addWindow("Fixture", PressWorld::kFrame);
      w.app->root().set("AXWindows", List{other.element()});
      break;
    }
  }
  return kind;
}

// The limit itself is allowed: 100 against 102 holds, against 102.01 not. With NAN on either side
// the comparison is false, so it counts as a mismatch.
inline bool within2(double a, double b) { return std::fabs(a - b) <= 2.0; }
inline bool within2(const platform::Rect& a, const platform::Rect& b) {
  return within2(a.x, b.x) && within2(a.y, b.y) && within2(a.width, b.width) && within2(a.height, b.height);
}

// The text by which an attribute value is compared, cut when long.
inline std::optional<std::string> comparedText(const std::optional<platform::Value>& v) {
  // A missing attribute and one of a type without text, such as an element or a list, both give
  // nothing and so compare alike.
  if (!v) return std::nullopt;
  std::string text;
  if (const std::string* s = v->asString()) {
    text = *s;
  } else if (const bool* b = v->asBool()) {
    text = *b ? "1" : "0";
  } else if (const std::int64_t* i = v->asInt()) {
    text = std::to_string(*i);
  } else if (const double* d = v->asReal()) {
    char buffer[64];
    // to_chars writes the shortest form that reads back as the same number, 1.0 as "1" and 0.5 as
    // "0.5". It adds no terminating zero, hence the end pointer.
    text.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, *d).ptr);
  } else {
    return std::nullopt;
  }
  // The limit counts UTF-16 units, not bytes or characters: 300 emoji outside the basic plane
  // count as 600.
  return platform::shortenUtf16(text, 500);
}

// The element the identity names, when every part of it holds in the world
// as it is now for `process` (the process that had the pid when the checks
// began; its names are those it had then); nothing otherwise.
inline std::optional<platform::Element> validTarget(PressWorld& w, const ExpectedIdentity& id,
                                                    const std::optional<platform::RunningApp>& process) {
  using platform::Element, platform::Rect, platform::Value;
  platform::FakePlatform& f = w.fake;
  if (!process || process->pid != id.pid) return std::nullopt;
  const platform::FakeApp* app = f.app(id.pid);
  // The pid alone does not prove the same process, as it may have been reused; the start time must
  // match too.
  if (!app || app->record().startTime != process->startTime) return std::nullopt;
  auto stem = [](std::optional<std::string> url, bool dropExtension) -> std::string {
    if (!url) return "";
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
    // With dropExtension "org.vesk.Fixture.desktop" becomes "org.vesk.Fixture"; a name whose only
    // dot comes first is kept whole.
    std::string name = url->substr(url->rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    return dropExtension && dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name;
  };
  const std::string names[] = {process->localizedName.value_or(""), process->bundleIdentifier.value_or(""),
                               stem(process->bundleURL, true), stem(process->executableURL, false)};
  if (std::none_of(std::begin(names), std::end(names),
                   [&](const std::string& n) {
                     // Absent names were turned into empty texts above; skipping them keeps an
                     // empty requested name from matching.
                     return !n.empty() && platform::lowerCase(id.app) == platform::lowerCase(n);
                   })) {
    return std::nullopt;
  }

  std::optional<Value> list = f.copyWindowList(17, 0);
  int normal = 0;
  bool expected = false;
  // A missing list is walked as an empty one, which leaves the count at 0 and so yields nothing.
  for (const Value& e : list && list->asList() ? *list->asList() : platform::List{}) {
    if (*e.find(platform::kWindowOwnerPID)->asInt() != id.pid) continue;
    if (*e.find(platform::kWindowLayer)->asInt() != 0) continue;
    ++normal;
    // && binds before |=, so id and bounds must hold for the same entry. A second normal window,
    // say 78 beside 77, still fails below because the count is 2.
    expected |= *e.find(platform::kWindowNumber)->asInt() == id.windowId &&
                within2(*platform::rectFromDict(*e.find(platform::kWindowBounds)), id.rect);
  }
  if (normal != 1 || !expected) return std::nullopt;

  // Any read error counts as an absent attribute.
  auto read = [&](const Element& e, const char* attribute) -> std::optional<Value> {
    Value v;
    if (f.copyAttributeValue(e, attribute, &v) != platform::kAXErrorSuccess) return std::nullopt;
    return v;
  };
  std::optional<Value> windows = read(f.createApplication(id.pid), "AXWindows");
  if (!windows || !windows->asList() || windows->asList()->size() != 1) return std::nullopt;
  const Element window = *windows->asList()->front().asElement();
  std::optional<Value> role = read(window, "AXRole"), position = read(window, "AXPosition"),
                       size = read(window, "AXSize");
  if (!role || role->asString() == nullptr || *role->asString() != "AXWindow") return std::nullopt;
  if (!position || !size || !position->asPoint() || !size->asSize()) return std::nullopt;
  const Rect axRect{position->asPoint()->x, position->asPoint()->y, size->asSize()->width, size->asSize()->height};
  if (!within2(axRect, id.rect)) return std::nullopt;

  // Indexes count from 0, so [0, 1] is the second child of the window's first child. An index
  // equal to the child count fails, and an empty path would leave the window itself as the target.
  Element current = window;
  for (std::uint32_t index : id.path) {
    std::optional<Value> children = read(current, "AXChildren");
    if (!children || !children->asList() || index >= children->asList()->size()) return std::nullopt;
    const Element* child = (*children->asList())[index].asElement();
    if (!child) return std::nullopt;
    current = *child;
  }
  for (const auto& [key, attribute] : {std::pair{"role", "AXRole"}, std::pair{"title", "AXTitle"},
                                       std::pair{"description", "AXDescription"}, std::pair{"value", "AXValue"}}) {
    const std::optional<std::string> actual = comparedText(read(current, attribute));
    // A missing key and an explicit null both mean that no text may be present. An expected "" is
    // different: it needs an attribute that is there and empty.
    const nlohmann::json wanted = id.element.contains(key) ? id.element.at(key) : nlohmann::json();
    if (!wanted.is_null() && !wanted.is_string()) return std::nullopt;
    if (wanted.is_null() != !actual) return std::nullopt;
    if (actual && *actual != wanted.get<std::string>()) return std::nullopt;
  }
  std::optional<Value> enabled = read(current, "AXEnabled");
  // Text is ruled out before the numeric comparison, so "1" does not pass for 1.
  if (!enabled || enabled->isString() || !(enabled->number() == 1.0)) return std::nullopt;
  std::vector<std::string> actions;
  if (f.copyActionNames(current, &actions) != platform::kAXErrorSuccess ||
      std::find(actions.begin(), actions.end(), "AXPress") == actions.end()) {
    return std::nullopt;
  }
  pid_t owner = 0;
  if (f.getPid(current, &owner) != platform::kAXErrorSuccess || owner != id.pid) return std::nullopt;
  return current;
}

}  // namespace vesk::safepress::testing

#endif  // VESK_SAFEPRESS_TESTING_TEST_ORACLE_H_
