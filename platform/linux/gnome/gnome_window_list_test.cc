/*
 * Checks how windowListOf turns the JSON text of a window list into CompositorWindow values, and
 * how layerOfWindowType picks a layer. gtkWindow builds a complete entry, decoratedX11Window
 * rewrites part of it, and listOf wraps entries in the versioned reply that windowListOf takes as
 * text. The tests alter such entries or hand over broken text. They keep two outcomes apart: an
 * optional detail may be missing and then reads as nothing, while a missing required one or a
 * malformed value makes the whole reply unreadable.
 */
#include "platform/linux/gnome/gnome_window_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/linux/x11/x11_window_kind.h"

namespace vesk::platform::gnome {
namespace {

using nlohmann::json;

// The numbers are doubles, so dump writes 100 as 100.0. RefusesNumbersThatAreNotFinite relies on
// this function to rebuild the exact text of a frame.
json rectJson(double x, double y, double w, double h) { return {{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

// A GTK window on Wayland as Mutter reports it: the frame without the
// shadows, which the client and buffer rectangles include (26 px at the
// sides, 23 above, 29 below).
json gtkWindow(std::uint32_t id, int pid) {
  // The frame follows from the larger rectangles: 74 + 26 = 100, 109 + 23 = 132, 1467 - 52 = 1415
  // and 784 - 52 = 732. Change one and the others must follow.
  return {{"id", id},
          {"pid", pid},
          {"title", "gtk3-widget-factory"},
          {"wmClass", "gtk3-widget-factory"},
          {"wmClassInstance", "gtk3-widget-factory"},
          {"gtkApplicationId", "org.gtk.WidgetFactory"},
          {"sandboxedAppId", nullptr},
          {"clientType", "wayland"},
          {"frame", rectJson(100, 132, 1415, 732)},
          {"client", rectJson(74, 109, 1467, 784)},
          {"buffer", rectJson(74, 109, 1467, 784)},
          {"type", "normal"},
          {"layer", "normal"},
          {"minimized", false},
          {"focused", true},
          {"onScreen", true},
          {"skipTaskbar", false},
          {"overrideRedirect", false},
          {"transientFor", nullptr}};
}

// An X11 window that Mutter decorates: a 37 px title bar above the client,
// invisible borders of 10 px around the frame in the buffer.
json decoratedX11Window(std::uint32_t id, int pid) {
  // Fields not overwritten below keep the GTK entry's values, focused and onScreen among them, so
  // a list with both entries has two focused windows and must still be read.
  json w = gtkWindow(id, pid);
  w["clientType"] = "x11";
  w["title"] = "VESK Fixture";
  w["wmClass"] = "vesk-fixture";
  w["wmClassInstance"] = "vesk-fixture";
  w["gtkApplicationId"] = nullptr;
  // Client: 200 + 37 = 237 and 337 - 37 = 300. Buffer: the frame's corner less 10 each way, its
  // size plus 20, so 420 by 357.
  w["frame"] = rectJson(300, 200, 400, 337);
  w["client"] = rectJson(300, 237, 400, 300);
  w["buffer"] = rectJson(290, 190, 420, 357);
  return w;
}

std::string listOf(const json& windows) { return json{{"version", 1}, {"windows", windows}}.dump(); }

TEST(GnomeWindowList, ReadsEveryWindowFrontToBack) {
  json tooltip = gtkWindow(7, 41);
  // overrideRedirect stays false, so the pop-up flag and the layer expected below come from the
  // type alone.
  tooltip["type"] = "tooltip";
  tooltip["focused"] = false;
  tooltip["title"] = nullptr;
  // 4294967295 is the largest id that 32 bits hold and must come through unchanged; one more is
  // refused in a later test. The windows are expected back in the order given.
  auto windows = windowListOf(listOf({gtkWindow(3, 40), decoratedX11Window(4294967295u, 41), tooltip}));
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->size(), 3u);

  const CompositorWindow& gtk = (*windows)[0];
  EXPECT_EQ(gtk.id, 3u);
  EXPECT_EQ(gtk.pid, 40);
  EXPECT_EQ(gtk.title, "gtk3-widget-factory");
  // The app id is the window class, not gtkApplicationId, which the fixture sets to a different
  // text.
  EXPECT_EQ(gtk.appId, "gtk3-widget-factory");
  EXPECT_FALSE(gtk.windowClass);
  EXPECT_FALSE(gtk.xwayland);
  EXPECT_EQ(gtk.frame, (Rect{100, 132, 1415, 732}));
  EXPECT_EQ(gtk.content, (Rect{100, 132, 1415, 732})) << "the shadows the client draws are not its content";
  EXPECT_EQ(gtk.surface, gtk.content) << "GTK's shadow is the accessibility half's to take off";
  EXPECT_EQ(gtk.layer, kLayerNormal);
  EXPECT_TRUE(gtk.focused && gtk.onScreen);
  EXPECT_FALSE(gtk.minimized || gtk.popUp);

  const CompositorWindow& x11 = (*windows)[1];
  EXPECT_EQ(x11.id, 4294967295u);
  EXPECT_TRUE(x11.xwayland);
  EXPECT_FALSE(x11.appId);
  EXPECT_EQ(x11.windowClass, (std::vector<std::string>{"vesk-fixture", "vesk-fixture"}));
  EXPECT_EQ(x11.frame, (Rect{300, 200, 400, 337}));
  // Here the client rectangle lies inside the frame, while for the GTK window the frame lies
  // inside the client rectangle; in both cases the content is the inner one. The buffer could not
  // give this result, as it encloses the whole frame, title bar included.
  EXPECT_EQ(x11.content, (Rect{300, 237, 400, 300})) << "Mutter's title bar is not the client's content";

  const CompositorWindow& popUp = (*windows)[2];
  EXPECT_TRUE(popUp.popUp);
  EXPECT_EQ(popUp.layer, kLayerPopUp);
  EXPECT_FALSE(popUp.title);
}

TEST(GnomeWindowList, WhatAWindowMayLackIsNothingNotAnError) {
  json w = gtkWindow(3, 40);
  // The id, the client type, the three rectangles and the minimized state are not in this list: a
  // reply without one of them is refused in the next test.
  for (const char* key : {"pid", "title", "wmClass", "wmClassInstance", "type", "layer", "skipTaskbar",
                          "overrideRedirect", "transientFor", "gtkApplicationId", "sandboxedAppId"}) {
    w.erase(key);
  }
  auto windows = windowListOf(listOf(json::array({w})));
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->size(), 1u);
  EXPECT_FALSE((*windows)[0].pid);
  EXPECT_FALSE((*windows)[0].title);
  EXPECT_FALSE((*windows)[0].appId);
  // With neither a type nor a layer in the entry, the window counts as a normal one.
  EXPECT_EQ((*windows)[0].layer, kLayerNormal);

  auto empty = windowListOf(listOf(json::array()));
  ASSERT_TRUE(empty) << "no windows is a list, not a failure";
  EXPECT_TRUE(empty->empty());
}

TEST(GnomeWindowList, RefusesRepliesItCannotTrustWhole) {
  struct Case {
    const char* name;
    std::function<std::string()> reply;
  };
  // The changed window always follows an intact one with id 2. A reader that merely skipped the
  // bad entry would still return a list, so these cases also show that one bad window costs the
  // whole reply. The change is captured by copy because the returned function runs after this call
  // has ended.
  auto with = [](std::function<void(json&)> change) {
    return [change] {
      json w = gtkWindow(3, 40);
      change(w);
      return listOf({gtkWindow(2, 40), w});
    };
  };
  // Several cases sit just past a limit: 4294967296 is one more than 32 bits hold, and
  // 18446744073709551615 does not fit a signed 64-bit pid. Setting the id to 2 repeats that of the
  // intact neighbour.
  const Case cases[] = {
      {"not JSON", [] { return std::string("{\"version\": 1, \"windows\": ["); }},
      {"not an object", [] { return std::string("[]"); }},
      {"no version", [] { return json{{"windows", json::array()}}.dump(); }},
      {"a later version", [] { return json{{"version", 2}, {"windows", json::array()}}.dump(); }},
      {"version as text", [] { return json{{"version", "1"}, {"windows", json::array()}}.dump(); }},
      {"no windows", [] { return json{{"version", 1}}.dump(); }},
      {"windows not a list", [] { return json{{"version", 1}, {"windows", json::object()}}.dump(); }},
      {"a window that is no object", [] { return listOf({gtkWindow(2, 40), 5}); }},
      {"no id", with([](json& w) { w.erase("id"); })},
      {"id beyond 32 bits", with([](json& w) { w["id"] = 4294967296ull; })},
      {"negative id", with([](json& w) { w["id"] = -1; })},
      {"fractional id", with([](json& w) { w["id"] = 3.5; })},
      {"id given twice", with([](json& w) { w["id"] = 2; })},
      {"no frame", with([](json& w) { w.erase("frame"); })},
      {"no client rectangle", with([](json& w) { w.erase("client"); })},
      {"no buffer", with([](json& w) { w.erase("buffer"); })},
      {"a rectangle without height", with([](json& w) { w["frame"].erase("height"); })},
      {"a negative width", with([](json& w) { w["buffer"]["width"] = -1; })},
      {"a coordinate as text", with([](json& w) { w["frame"]["x"] = "0"; })},
      {"a coordinate beyond 32 bits", with([](json& w) { w["frame"]["x"] = 4294967296.0; })},
      {"no state", with([](json& w) { w.erase("minimized"); })},
      {"focus as a number", with([](json& w) { w["focused"] = 1; })},
      {"no client type", with([](json& w) { w.erase("clientType"); })},
      {"an unknown client type", with([](json& w) { w["clientType"] = "xdg"; })},
      {"a title that is no text", with([](json& w) { w["title"] = json::array(); })},
      {"a pid that is no number", with([](json& w) { w["pid"] = "40"; })},
      {"a pid beyond 64 bits", with([](json& w) { w["pid"] = 18446744073709551615ull; })},
  };
  for (const Case& c : cases) EXPECT_FALSE(windowListOf(c.reply())) << c.name;
}

TEST(GnomeWindowList, RefusesNumbersThatAreNotFinite) {
  // JSON has no infinity, but a number too large for a double reads as one.
  std::string reply = listOf({gtkWindow(3, 40)});
  // Both texts come from dump, which writes keys in the same order and without spaces, so the
  // search finds the frame exactly.
  const std::string from = "\"frame\":" + json(rectJson(100, 132, 1415, 732)).dump();
  const std::size_t at = reply.find(from);
  // Without a match, replace would throw on the npos position instead of reporting a plain
  // failure.
  ASSERT_NE(at, std::string::npos);
  // 1e999 is beyond the largest double, about 1.8e308. The other three numbers are valid, so only
  // x can cause the refusal.
  reply.replace(at, from.size(), "\"frame\":{\"x\":1e999,\"y\":0,\"width\":10,\"height\":10}");
  EXPECT_FALSE(windowListOf(reply));
}

TEST(GnomeWindowList, SurvivesHostileText) {
  // The brackets balance, so the text is well-formed JSON, but a reader that recursed once per
  // bracket would go 100000 calls deep.
  const std::string deep = "{\"version\":1,\"windows\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_FALSE(windowListOf(deep));
  EXPECT_FALSE(windowListOf(std::string(kMaxWindowListBytes + 1, ' ')));
  EXPECT_FALSE(windowListOf(""));
  // The length is passed explicitly: read as a C string, this text would end at its leading zero
  // byte and repeat the empty case above.
  EXPECT_FALSE(windowListOf(std::string("\0\xff", 2)));
}

TEST(GnomeWindowList, LayersFollowTheWindowType) {
  struct Case {
    const char* type;
    bool overrideRedirect;
    std::int64_t want;
  };
  // The flag outranks the type: "normal" gives kLayerNormal without it and kLayerPopUp with it. An
  // unknown type without the flag falls back to kLayerNormal rather than failing.
  const Case cases[] = {
      {"normal", false, kLayerNormal},        {"dialog", false, kLayerNormal},
      {"modal_dialog", false, kLayerNormal},  {"desktop", false, kLayerDesktop},
      {"dock", false, kLayerDock},            {"popup_menu", false, kLayerMenu},
      {"dropdown_menu", false, kLayerMenu},   {"tooltip", false, kLayerPopUp},
      {"notification", false, kLayerNotification}, {"utility", false, kLayerUtility},
      {"splashscreen", false, kLayerUtility}, {"normal", true, kLayerPopUp},
      {"override_other", true, kLayerPopUp},  {"something new", false, kLayerNormal},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layerOfWindowType(c.type, c.overrideRedirect), c.want) << c.type << " " << c.overrideRedirect;
  }
}

}  // namespace
}  // namespace vesk::platform::gnome
