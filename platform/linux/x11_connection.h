// One connection to the X server, opened on first use.
//
// A vanished window must never end the tool: Xlib's default error handler
// prints and exits on the first BadWindow, so opening a connection installs
// a handler that ignores protocol errors (Xlib's handler is process-wide;
// this one keeps no state, so it is left in place). Callers detect
// failures from return values instead (every round-trip call reports its
// own failure), and changes are confirmed by reading their effect back.
//
// A lost server must not end the tool either: Xlib's default I/O-error
// exit handler calls exit(1). The connection installs its own, which only
// marks the connection lost; Xlib then fails every later call on it, and
// the tool answers as for any other platform failure.
//
// Atoms are interned once per connection and cached. Property reads are
// bounded in size, so a hostile or broken client cannot make a read
// allocate without limit.
//
// Not thread-safe: belongs to the one thread of a tool process.
#ifndef VESK_PLATFORM_LINUX_X11_CONNECTION_H_
#define VESK_PLATFORM_LINUX_X11_CONNECTION_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace vesk::platform {

using XId = unsigned long;  // an X window id or atom, as Xlib spells them

// The raw contents of one property.
struct XProperty {
  XId type = 0;
  int format = 0;                    // 8, 16 or 32
  std::vector<unsigned char> bytes;  // format 8
  std::vector<unsigned long> items;  // formats 16 and 32, one value each
};

class X11Connection {
 public:
  // `displayName` null: the DISPLAY environment variable.
  explicit X11Connection(const char* displayName = nullptr);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  // The open connection, or null when no X server can be reached or the
  // connection to it was lost (then every read below fails).
  Display* display();
  // True once the server has gone away after the connection was opened.
  bool lost() const { return lost_; }
  XId root();
  int screen();

  // The atom of `name`, interned on first use; 0 without a connection.
  XId atom(const std::string& name);
  // Interns every name not yet cached, in one round trip.
  void intern(const std::vector<std::string>& names);
  // The name of a cached atom ("" when this connection never interned it);
  // no round trip.
  std::string atomName(XId atom) const;

  // Reads a property of any type, at most `maxUnits` 32-bit units of it
  // (Xlib's measure: 4 bytes, or 2 16-bit or 1 32-bit item each). Nothing
  // when the window or the property does not exist.
  std::optional<XProperty> readProperty(XId window, XId property, long maxUnits = 4096);
  // Format-32 values of a property (CARDINAL, WINDOW, ATOM, ...).
  std::optional<std::vector<unsigned long>> read32(XId window, const std::string& property, long maxItems = 4096);
  std::optional<unsigned long> read32One(XId window, const std::string& property);
  // A text property (UTF8_STRING, STRING or COMPOUND_TEXT) as UTF-8.
  std::optional<std::string> readText(XId window, const std::string& property);
  // The strings of a list of NUL-separated strings (WM_CLASS).
  std::optional<std::vector<std::string>> readStrings(XId window, const std::string& property);

  // Sends a format-32 client message about `window` to the root window,
  // the way pagers talk to the window manager. True when it was sent.
  bool sendToRoot(XId window, const std::string& messageType, const std::vector<long>& data);
  // Sends a format-32 client message to `window` itself.
  bool sendToWindow(XId window, const std::string& messageType, const std::vector<long>& data);

  // Waits until the server has processed every request sent so far.
  void sync();

  // The pid of the process whose X client created `window`, as the server
  // knows it through the X-Resource extension (1.2 or later, a local
  // client). Nothing when the server cannot tell.
  std::optional<long> serverClientPid(XId window);

 private:
  static void markLost(Display* display, void* self);

  const char* displayName_;
  Display* display_ = nullptr;
  bool tried_ = false;
  bool lost_ = false;
  std::optional<bool> resourceExtension_;
  std::map<std::string, XId> atoms_;
  std::map<XId, std::string> names_;
};

// The Latin-1 strings of a list of NUL-separated strings, as UTF-8 (the
// last one need not end in NUL).
std::vector<std::string> splitNulStrings(const std::vector<unsigned char>& bytes);
// Latin-1 (the STRING type) to UTF-8.
std::string latin1ToUtf8(const std::string& latin1);

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_X11_CONNECTION_H_
