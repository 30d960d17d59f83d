// The numbering the AT-SPI2 protocol gives roles, states and coordinate
// kinds, as they travel on the bus (GetRole's number, GetState's bit
// positions, GetExtents's coordinate kind), and the names by which roles
// are known ("push button", "check box", ...).
//
// Kept here rather than taken from libatspi: the tools speak to the bus
// themselves, and loading a client library for a table of names costs
// every run its start-up. The numbers are fixed by the protocol (new roles
// and states are only ever appended), so the table does not drift.
//
// Pure data and functions; no bus.
#ifndef VESK_PLATFORM_LINUX_ATSPI_ATSPI_PROTOCOL_H_
#define VESK_PLATFORM_LINUX_ATSPI_ATSPI_PROTOCOL_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace vesk::platform::atspi {

// Role names by role number, from "invalid" (0) to "push button menu" (129).
inline constexpr std::array<std::string_view, 130> kRoleNames = {
    "invalid",  // 0
    "accelerator label",  // 1
    "alert",  // 2
    "animation",  // 3
    "arrow",  // 4
    "calendar",  // 5
    "canvas",  // 6
    "check box",  // 7
    "check menu item",  // 8
    "color chooser",  // 9
    "column header",  // 10
    "combo box",  // 11
    "date editor",  // 12
    "desktop icon",  // 13
    "desktop frame",  // 14
    "dial",  // 15
    "dialog",  // 16
    "directory pane",  // 17
    "drawing area",  // 18
    "file chooser",  // 19
    "filler",  // 20
    "focus traversable",  // 21
    "font chooser",  // 22
    "frame",  // 23
    "glass pane",  // 24
    "html container",  // 25
    "icon",  // 26
    "image",  // 27
    "internal frame",  // 28
    "label",  // 29
    "layered pane",  // 30
    "list",  // 31
    "list item",  // 32
    "menu",  // 33
    "menu bar",  // 34
    "menu item",  // 35
    "option pane",  // 36
    "page tab",  // 37
    "page tab list",  // 38
    "panel",  // 39
    "password text",  // 40
    "popup menu",  // 41
    "progress bar",  // 42
    "push button",  // 43
    "radio button",  // 44
    "radio menu item",  // 45
    "root pane",  // 46
    "row header",  // 47
    "scroll bar",  // 48
    "scroll pane",  // 49
    "separator",  // 50
    "slider",  // 51
    "spin button",  // 52
    "split pane",  // 53
    "status bar",  // 54
    "table",  // 55
    "table cell",  // 56
    "table column header",  // 57
    "table row header",  // 58
    "tearoff menu item",  // 59
    "terminal",  // 60
    "text",  // 61
    "toggle button",  // 62
    "tool bar",  // 63
    "tool tip",  // 64
    "tree",  // 65
    "tree table",  // 66
    "unknown",  // 67
    "viewport",  // 68
    "window",  // 69
    "extended",  // 70
    "header",  // 71
    "footer",  // 72
    "paragraph",  // 73
    "ruler",  // 74
    "application",  // 75
    "autocomplete",  // 76
    "editbar",  // 77
    "embedded",  // 78
    "entry",  // 79
    "chart",  // 80
    "caption",  // 81
    "document frame",  // 82
    "heading",  // 83
    "page",  // 84
    "section",  // 85
    "redundant object",  // 86
    "form",  // 87
    "link",  // 88
    "input method window",  // 89
    "table row",  // 90
    "tree item",  // 91
    "document spreadsheet",  // 92
    "document presentation",  // 93
    "document text",  // 94
    "document web",  // 95
    "document email",  // 96
    "comment",  // 97
    "list box",  // 98
    "grouping",  // 99
    "image map",  // 100
    "notification",  // 101
    "info bar",  // 102
    "level bar",  // 103
    "title bar",  // 104
    "block quote",  // 105
    "audio",  // 106
    "video",  // 107
    "definition",  // 108
    "article",  // 109
    "landmark",  // 110
    "log",  // 111
    "marquee",  // 112
    "math",  // 113
    "rating",  // 114
    "timer",  // 115
    "static",  // 116
    "math fraction",  // 117
    "math root",  // 118
    "subscript",  // 119
    "superscript",  // 120
    "description list",  // 121
    "description term",  // 122
    "description value",  // 123
    "footnote",  // 124
    "content deletion",  // 125
    "content insertion",  // 126
    "mark",  // 127
    "suggestion",  // 128
    "push button menu",  // 129
};

// The name of a role number; "unknown" for a number past the table (a role
// newer than this table, or nonsense).
constexpr std::string_view roleNameOf(std::uint32_t role) {
  return role < kRoleNames.size() ? kRoleNames[role] : std::string_view("unknown");
}

// Whether `name` is a role name of the protocol.
constexpr bool isRoleName(std::string_view name) {
  for (std::string_view n : kRoleNames) {
    if (n == name) return true;
  }
  return false;
}

// Bit positions in GetState's state set (two 32-bit words, low word first).
inline constexpr int kStateActive = 1;
inline constexpr int kStateChecked = 4;
inline constexpr int kStateDefunct = 6;
inline constexpr int kStateEditable = 7;
inline constexpr int kStateEnabled = 8;
inline constexpr int kStateFocused = 12;
inline constexpr int kStateIconified = 15;
inline constexpr int kStateMultiLine = 17;
inline constexpr int kStatePressed = 20;
inline constexpr int kStateSelected = 23;
inline constexpr int kStateSensitive = 24;
inline constexpr int kStateShowing = 25;
inline constexpr int kStateVisible = 30;
inline constexpr int kStateManagesDescendants = 31;

// Coordinate kinds of Component calls.
inline constexpr std::uint32_t kCoordScreen = 0;
inline constexpr std::uint32_t kCoordWindow = 1;

}  // namespace vesk::platform::atspi

#endif  // VESK_PLATFORM_LINUX_ATSPI_ATSPI_PROTOCOL_H_
