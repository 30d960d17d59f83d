/*
 * Builds JavaScript programs as strings by joining fragments in a fixed order: a prelude that
 * defines `answer`, then for a request or a frame a search that sets `target`, then a body that
 * uses both. A later fragment relies on the variables of the earlier ones, so they can't be
 * reordered. Nothing is kept between calls, and a caller turns its bus name into numbers with
 * uniqueNameOf before it can ask for a script.
 */
#include "platform/linux/kwin/kwin_script.h"

#include <charconv>
#include <cmath>

namespace vesk::platform::kwin {
namespace {

// The script's common start: `answer(text)` calls back with the token.
std::string prelude(const UniqueName& callback, std::uint32_t token) {
  // The token is put in quotes and the text goes through String(), so both arguments reach
  // callDBus as strings, not as numbers or objects.
  return "var answer = function (text) {\n"
         "  callDBus(\":" + std::to_string(callback.connection) + "." + std::to_string(callback.serial) +
         "\", \"" + kCallbackPath + "\", \"" + kCallbackInterface + "\", \"" + kCallbackMethod + "\", \"" +
         std::to_string(token) + "\", String(text));\n"
         "};\n";
}

// `target`: the window whose internalId has these 128 bits, or null.
std::string findWindow(const UuidWords& uuid) {
  std::string words;
  for (std::uint32_t w : uuid) words += (words.empty() ? "" : ", ") + std::to_string(w);
  // The script turns the decimal words back into hex and pads each to eight digits: 26 becomes
  // "1a", then "0000001a". Without the padding, a word with leading zeros would shorten `wanted`
  // and match nothing. The internalId is stripped of braces and dashes and lowercased, so that
  // both sides are 32 plain hex digits.
  return "var wanted = [" + words +
         "].map(function (n) { return (\"0000000\" + n.toString(16)).slice(-8); }).join(\"\");\n"
         "var target = null;\n"
         "var all = workspace.clientList();\n"
         "for (var i = 0; i < all.length; ++i) {\n"
         "  if (String(all[i].internalId).replace(/[^0-9a-fA-F]/g, \"\").toLowerCase() === wanted) target = all[i];\n"
         "}\n";
}

// `size` raises the lower limit from -2147483648 to 1, because a width or height of zero or less
// is refused while a position may be negative.
std::optional<std::string> wholeNumber(double v, bool size) {
  if (!std::isfinite(v) || v != std::floor(v) || v > 2147483647.0 || v < (size ? 1.0 : -2147483648.0)) {
    return std::nullopt;
  }
  // The range check has to come before this cast, since converting a double that doesn't fit the
  // integer type is undefined. Going through an integer also keeps decimals and exponents out of
  // the script, and -0.0 comes out as 0.
  return std::to_string(static_cast<std::int64_t>(v));
}

// The type flags that kwin_report.h maps to a layer: KWin 5.27's names.
constexpr const char* kTypes =
    "[\"desktopWindow\", \"dock\", \"menu\", \"dropdownMenu\", \"popupMenu\", \"tooltip\", \"comboBox\", "
    "\"dndIcon\", \"notification\", \"criticalNotification\", \"onScreenDisplay\", \"utility\", \"toolbar\", "
    "\"splash\", \"popupWindow\"]";

}  // namespace

std::optional<UniqueName> uniqueNameOf(std::string_view name) {
  // The shortest name that can pass has four characters, such as ":1.2".
  if (name.size() < 4 || name.front() != ':') return std::nullopt;
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  UniqueName out;
  auto whole = [](std::string_view digits, std::uint32_t* v) {
    // A leading zero is refused unless the number is "0" itself, so writing the two numbers out
    // again gives exactly the name that was read.
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return false;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), *v);
    // from_chars stops at the first character that is no digit, so the end is compared too: in
    // ":1.2.3" the second part is "2.3", which stops at the dot and is refused. A number beyond 32
    // bits comes back as an error in `ec`.
    return ec == std::errc() && end == digits.data() + digits.size();
  };
  if (!whole(name.substr(1, dot - 1), &out.connection) || !whole(name.substr(dot + 1), &out.serial)) {
    return std::nullopt;
  }
  return out;
}

// The answer is a JSON array, "[]" when there are no windows. Comparing with `=== true` and
// writing `|| 0` give a property that is absent a definite false or 0, where JSON.stringify would
// drop undefined and write NaN as null.
std::string listScript(const UniqueName& callback, std::uint32_t token) {
  return prelude(callback, token) +
         "var types = " + kTypes + ";\n"
         "var rect = function (g) { return [g.x, g.y, g.width, g.height]; };\n"
         "var out = [];\n"
         "var all = workspace.clientList();\n"
         "for (var i = 0; i < all.length; ++i) {\n"
         "  var w = all[i];\n"
         "  if (w.deleted) continue;\n"
         "  var kinds = types.filter(function (t) { return w[t] === true; });\n"
         "  out.push({\n"
         "    id: String(w.internalId), caption: String(w.caption), pid: Number(w.pid) || 0,\n"
         "    resourceClass: String(w.resourceClass), resourceName: String(w.resourceName),\n"
         // Only X11 windows have an X window id.
         "    x11: typeof w.windowId === \"number\",\n"
         "    frame: rect(w.frameGeometry), buffer: rect(w.bufferGeometry),\n"
         "    minimized: w.minimized === true, active: w.active === true, hidden: w.hidden === true,\n"
         "    onCurrentDesktop: w.onAllDesktops === true || w.desktop === workspace.currentDesktop,\n"
         "    stacking: Number(w.stackingOrder) || 0, types: kinds\n"
         "  });\n"
         "}\n"
         "answer(JSON.stringify(out));\n";
}

std::string requestScript(const UniqueName& callback, std::uint32_t token, const UuidWords& window,
                          WindowRequest what) {
  std::string act;
  switch (what) {
    case WindowRequest::kActivate:
      act = "workspace.activeClient = target;\n";
      break;
    case WindowRequest::kRaise:
      // Later KWin versions raise without activating; 5.27 raises what it
      // activates.
      act = "if (typeof workspace.raiseWindow === \"function\") workspace.raiseWindow(target);\n"
            "else workspace.activeClient = target;\n";
      break;
    case WindowRequest::kMinimize:
      act = "target.minimized = true;\n";
      break;
    case WindowRequest::kRestore:
      act = "target.minimized = false;\n";
      break;
    case WindowRequest::kClose:
      act = "target.closeWindow();\n";
      break;
  }
  // kDone is sent after the act, so a statement that throws leaves the script without an answer.
  // It says that the statement ran, not that the window has already changed.
  return prelude(callback, token) + findWindow(window) + "if (target === null) answer(\"" + kNoSuchWindow +
         "\");\nelse {\n" + act + "answer(\"" + kDone + "\");\n}\n";
}

std::optional<std::string> frameScript(const UniqueName& callback, std::uint32_t token, const UuidWords& window,
                                       const Rect& frame) {
  const auto x = wholeNumber(frame.x, false), y = wholeNumber(frame.y, false);
  const auto width = wholeNumber(frame.width, true), height = wholeNumber(frame.height, true);
  // One bad number refuses the whole frame, so a window is not moved without also getting its
  // size.
  if (!x || !y || !width || !height) return std::nullopt;
  return prelude(callback, token) + findWindow(window) + "if (target === null) answer(\"" + kNoSuchWindow +
         "\");\nelse {\ntarget.frameGeometry = {x: " + *x + ", y: " + *y + ", width: " + *width +
         ", height: " + *height + "};\nanswer(\"" + kDone + "\");\n}\n";
}

}  // namespace vesk::platform::kwin
