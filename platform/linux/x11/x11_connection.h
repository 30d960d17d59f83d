// One connection to the X server, opened on first use.
//
// Reads are pipelined: each send* call queues a request and returns at
// once, and the matching take() waits for its reply. A caller that needs
// many facts sends every request first and then takes the replies, so a
// whole list of windows costs one round trip instead of one per fact.
// Every request sent is taken exactly once (an untaken reply would be held
// until the connection closes).
//
// A vanished window must never end the tool: a request about it fails,
// and its take() answers nothing. Errors of requests without a reply
// (client messages, configure, map, raise) are ignored; changes are
// confirmed by reading their effect back.
//
// A lost server must not end the tool either: once the connection breaks,
// every later request fails at once, lost() turns true, and the tool
// answers as for any other platform failure.
//
// Atoms are interned once per connection and cached. Property reads are
// bounded in size, so a hostile or broken client cannot make a read
// allocate without limit.
//
// Not thread-safe: belongs to the one thread of a tool process.
#ifndef VESK_PLATFORM_LINUX_X11_X11_CONNECTION_H_
#define VESK_PLATFORM_LINUX_X11_X11_CONNECTION_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/x11/x11_text.h"

typedef struct xcb_connection_t xcb_connection_t;

namespace vesk::platform {

using XId = unsigned long;  // an X window id or atom

// The raw contents of one property.
struct XProperty {
  XId type = 0;
  int format = 0;                    // 8, 16 or 32
  std::vector<unsigned char> bytes;  // format 8
  std::vector<unsigned long> items;  // formats 16 and 32, one value each
  bool cut = false;                  // the property is longer than what was read
};

struct XWindowAttributes {
  bool overrideRedirect = false;
  bool inputOnly = false;
  bool viewable = false;  // mapped, and every ancestor mapped
};

struct XWindowGeometry {
  long x = 0, y = 0;  // relative to the parent
  unsigned long width = 0, height = 0;
};

struct XWindowTree {
  XId parent = 0;
  std::vector<XId> children;  // bottom to top
};

// A request sent and not yet answered; `What` tells take() which reply it is.
template <class What>
struct XPending {
  unsigned int sequence = 0;  // 0: nothing was sent
};
struct XPropertyRequest;
struct XAttributesRequest;
struct XGeometryRequest;
struct XTranslateRequest;
struct XTreeRequest;
struct XClientPidRequest;

class X11Connection {
 public:
  // `displayName` null: the DISPLAY environment variable.
  explicit X11Connection(const char* displayName = nullptr);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  // The open connection, or null when no X server can be reached or the
  // connection to it was lost (then every read below fails).
  xcb_connection_t* xcb();
  // True once the server has gone away after the connection was opened.
  bool lost() const;
  XId root();
  int screen();

  // The atom of `name`, interned on first use; 0 without a connection.
  XId atom(const std::string& name);
  // Interns every name not yet cached, in one round trip.
  void intern(const std::vector<std::string>& names);
  // The name of a cached atom ("" when this connection never interned it);
  // no round trip.
  std::string atomName(XId atom) const;

  // --- Pipelined reads --------------------------------------------------
  // A property of any type, at most `maxUnits` 32-bit units of it (4 bytes,
  // or 2 16-bit or 1 32-bit item each). Nothing when the window or the
  // property does not exist.
  XPending<XPropertyRequest> sendProperty(XId window, XId property, long maxUnits = 4096);
  std::optional<XProperty> take(XPending<XPropertyRequest> request);
  XPending<XAttributesRequest> sendAttributes(XId window);
  std::optional<XWindowAttributes> take(XPending<XAttributesRequest> request);
  XPending<XGeometryRequest> sendGeometry(XId window);
  std::optional<XWindowGeometry> take(XPending<XGeometryRequest> request);
  // Where the window's origin lies in root coordinates.
  XPending<XTranslateRequest> sendRootOrigin(XId window);
  std::optional<std::pair<long, long>> take(XPending<XTranslateRequest> request);
  XPending<XTreeRequest> sendTree(XId window);
  std::optional<XWindowTree> take(XPending<XTreeRequest> request);
  // The pid of the process whose X client created `window`, as the server
  // knows it through the X-Resource extension (1.2 or later, a local
  // client). Nothing when the server cannot tell.
  XPending<XClientPidRequest> sendClientPid(XId window);
  std::optional<long> take(XPending<XClientPidRequest> request);

  // --- One read, one round trip ------------------------------------------
  std::optional<XProperty> readProperty(XId window, XId property, long maxUnits = 4096);
  // Format-32 values of a property (CARDINAL, WINDOW, ATOM, ...).
  std::optional<std::vector<unsigned long>> read32(XId window, const std::string& property, long maxItems = 4096);
  std::optional<unsigned long> read32One(XId window, const std::string& property);
  // A text property (UTF8_STRING, STRING or COMPOUND_TEXT) as UTF-8.
  std::optional<std::string> readText(XId window, const std::string& property);
  // The strings of a list of NUL-separated strings (WM_CLASS).
  std::optional<std::vector<std::string>> readStrings(XId window, const std::string& property);
  std::optional<long> serverClientPid(XId window);
  // The top-left corners of the RandR monitors (RandR 1.5) in root
  // coordinates; nothing without that extension. The extension is looked
  // for on the first call, not before: only a scaled window needs it.
  std::optional<std::vector<std::pair<long, long>>> monitorOrigins();

  // --- Decoding what a property read gave --------------------------------
  static std::optional<std::vector<unsigned long>> values32(std::optional<XProperty> property);
  std::optional<std::string> text(const std::optional<XProperty>& property);
  static std::optional<std::vector<std::string>> strings(const std::optional<XProperty>& property);

  // --- Requests without a reply -------------------------------------------
  // Sends a format-32 client message about `window` to the root window,
  // the way pagers talk to the window manager. True when it was sent.
  bool sendToRoot(XId window, const std::string& messageType, const std::vector<long>& data);
  // Sends a format-32 client message to `window` itself.
  bool sendToWindow(XId window, const std::string& messageType, const std::vector<long>& data);
  // Places and sizes the window itself; absent parts are left alone.
  bool configure(XId window, std::optional<long> x, std::optional<long> y, std::optional<long> width,
                 std::optional<long> height);
  bool map(XId window);
  bool raise(XId window);

  // Waits until the server has processed every request sent so far.
  void sync();

 private:
  bool resourceExtension();

  const char* displayName_;
  xcb_connection_t* connection_ = nullptr;
  bool tried_ = false;
  int screen_ = 0;
  XId root_ = 0;
  std::optional<bool> resourceExtension_;
  unsigned int resourceVersionRequest_ = 0;  // sent along with the first atoms' round trip
  std::map<std::string, XId> atoms_;
  std::map<XId, std::string> names_;
};

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_X11_X11_CONNECTION_H_
