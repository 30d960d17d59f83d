/*
 * Opens one X display on demand and turns window properties, atoms and client messages into plain
 * C++ values. Requests get their display from display(), which gives null once opening has failed
 * or the connection is lost, so callers see an empty, zero or false result instead of a process
 * exit. The typed readers resolve a name through atom(), fetch raw data with readProperty() and
 * then check its format. Atoms are cached in both directions for the life of the object.
 */
#include "platform/linux/x11_connection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <cstring>

#include "platform/unicode.h"

namespace vesk::platform {
namespace {

// Xlib's default handler ends the process. A window can vanish between being found and being read,
// so a protocol error must only make that one request fail.
int ignoreProtocolError(Display*, XErrorEvent*) { return 0; }

// Xlib calls the I/O-error handler first (its default one prints), then
// the display's exit handler; returning from both leaves the display in
// its error state, where every call fails at once.
int quietIOError(Display*) { return 0; }

}  // namespace

X11Connection::X11Connection(const char* displayName) : displayName_(displayName) {}

X11Connection::~X11Connection() {
  // A lost connection is closed all the same: the display is in its error
  // state, where the requests of XCloseDisplay fail at once without
  // reaching the socket, and its memory is freed.
  if (display_) XCloseDisplay(display_);
}

// Replaces Xlib's default exit handler, which would end the process. `self` is the address
// registered in display(), so the object must not move while the display is open. display_ stays
// set for the destructor to free.
void X11Connection::markLost(Display*, void* self) { static_cast<X11Connection*>(self)->lost_ = true; }

Display* X11Connection::display() {
  if (!tried_) {
    // Set before the attempt, so a failed open is not retried: later calls return null at once.
    tried_ = true;
    // These two handlers apply to the whole process, not just to this display; the exit handler
    // below is per display.
    XSetErrorHandler(ignoreProtocolError);
    XSetIOErrorHandler(quietIOError);
    display_ = XOpenDisplay(displayName_);
    if (display_) XSetIOErrorExitHandler(display_, &X11Connection::markLost, this);
  }
  return lost_ ? nullptr : display_;
}

XId X11Connection::root() {
  Display* d = display();
  return d ? DefaultRootWindow(d) : 0;
}

int X11Connection::screen() {
  Display* d = display();
  return d ? DefaultScreen(d) : 0;
}

// The cache is looked at first, so a known name still resolves after the connection is lost. Zero
// means no atom, and readProperty() turns it down.
XId X11Connection::atom(const std::string& name) {
  auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  Display* d = display();
  if (!d) return 0;
  XId a = XInternAtom(d, name.c_str(), False);
  atoms_[name] = a;
  names_[a] = name;
  return a;
}

// Fetches the unknown names in one batch, sparing atom() a round trip for each of them later.
void X11Connection::intern(const std::vector<std::string>& names) {
  Display* d = display();
  if (!d) return;
  std::vector<std::string> missing;
  for (const std::string& name : names) {
    if (!atoms_.count(name)) missing.push_back(name);
  }
  if (missing.empty()) return;
  std::vector<char*> pointers;
  // The pointers reach into the strings of `missing`, which must not grow or change until
  // XInternAtoms returns.
  for (std::string& name : missing) pointers.push_back(name.data());
  std::vector<Atom> result(missing.size(), 0);
  if (!XInternAtoms(d, pointers.data(), static_cast<int>(pointers.size()), False, result.data())) return;
  for (size_t i = 0; i < missing.size(); ++i) {
    atoms_[missing[i]] = result[i];
    names_[result[i]] = missing[i];
  }
}

// Answers from the cache alone: an atom that did not pass through atom() or intern() gives an
// empty string.
std::string X11Connection::atomName(XId atom) const {
  auto it = names_.find(atom);
  return it == names_.end() ? std::string() : it->second;
}

// `maxUnits` counts 32-bit units whatever the format, so 1 reads up to four bytes; anything longer
// is cut silently. A property that exists but is empty gives a value with no items, an absent one
// gives nothing.
std::optional<XProperty> X11Connection::readProperty(XId window, XId property, long maxUnits) {
  Display* d = display();
  if (!d || !window || !property) return std::nullopt;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  int status = XGetWindowProperty(d, window, property, 0, maxUnits, False, AnyPropertyType, &type, &format, &count,
                                  &after, &data);
  if (status != Success) return std::nullopt;
  XProperty out;
  out.type = type;
  out.format = format;
  if (type == None) {
    if (data) XFree(data);
    return std::nullopt;
  }
  if (data) {
    if (format == 8) {
      out.bytes.assign(data, data + count);
    } else if (format == 16) {
      auto* v = reinterpret_cast<short*>(data);
      for (unsigned long i = 0; i < count; ++i) out.items.push_back(static_cast<unsigned short>(v[i]));
    } else if (format == 32) {
      // Xlib hands format-32 data over as C longs.
      auto* v = reinterpret_cast<long*>(data);
      // Where long has 64 bits, Xlib sign-extends: 0xFFFFFFFF arrives as -1, and the mask makes it
      // 4294967295 again. Callers expecting signed numbers must convert them back.
      for (unsigned long i = 0; i < count; ++i) out.items.push_back(static_cast<unsigned long>(v[i]) & 0xffffffffUL);
    }
    XFree(data);
  }
  return out;
}

std::optional<std::vector<unsigned long>> X11Connection::read32(XId window, const std::string& property,
                                                                 long maxItems) {
  auto p = readProperty(window, atom(property), maxItems);
  if (!p || p->format != 32) return std::nullopt;
  return std::move(p->items);
}

std::optional<unsigned long> X11Connection::read32One(XId window, const std::string& property) {
  auto v = read32(window, property, 1);
  if (!v || v->empty()) return std::nullopt;
  return v->front();
}

std::optional<std::string> X11Connection::readText(XId window, const std::string& property) {
  // A title longer than this is cut; no window shows that much.
  constexpr long kMaxTextUnits = 16384;  // 64 KiB
  auto p = readProperty(window, atom(property), kMaxTextUnits);
  if (!p || p->format != 8) return std::nullopt;
  std::string raw(p->bytes.begin(), p->bytes.end());
  // The cut at the limit can fall inside a multi-byte character, so even text declared as UTF-8
  // may end in a broken sequence.
  if (p->type == atom("UTF8_STRING")) return repairUtf8(raw);
  if (p->type == XA_STRING) return latin1ToUtf8(raw);
  if (p->type == atom("COMPOUND_TEXT")) {
    XTextProperty text;
    text.value = p->bytes.data();
    text.encoding = p->type;
    text.format = 8;
    text.nitems = p->bytes.size();
    char** list = nullptr;
    int count = 0;
    // Errors are negative; a positive result counts characters that could not be converted, and
    // the text is still used.
    if (Xutf8TextPropertyToTextList(display(), &text, &list, &count) < Success || !list) return std::nullopt;
    std::string out;
    for (int i = 0; i < count; ++i) out += list[i];
    XFreeStringList(list);
    return repairUtf8(out);
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> X11Connection::readStrings(XId window, const std::string& property) {
  auto p = readProperty(window, atom(property), 1024);
  if (!p || p->format != 8) return std::nullopt;
  return splitNulStrings(p->bytes);
}

// A NUL ends a string, so "a\0b\0" and "a\0b" both give two strings, while "a\0\0b" keeps an empty
// one in the middle.
std::vector<std::string> splitNulStrings(const std::vector<unsigned char>& bytes) {
  std::vector<std::string> out;
  std::string current;
  for (unsigned char c : bytes) {
    if (c == 0) {
      out.push_back(latin1ToUtf8(current));
      current.clear();
    } else {
      current.push_back(static_cast<char>(c));
    }
  }
  if (!current.empty()) out.push_back(latin1ToUtf8(current));
  return out;
}

namespace {

bool sendClientMessage(Display* d, XId destination, long mask, XId window, Atom type,
                       const std::vector<long>& data) {
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.serial = 0;
  event.xclient.send_event = True;
  event.xclient.display = d;
  event.xclient.window = window;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  // A format-32 message holds five longs: further items are dropped, and missing ones stay zero
  // from the memset.
  for (size_t i = 0; i < data.size() && i < 5; ++i) event.xclient.data.l[i] = data[i];
  Status sent = XSendEvent(d, destination, False, mask, &event);
  // No reply is awaited, so without the flush the event could sit in Xlib's buffer. The result
  // says only that it was sent, not that anyone acted on it.
  XFlush(d);
  return sent != 0;
}

}  // namespace

bool X11Connection::sendToRoot(XId window, const std::string& messageType, const std::vector<long>& data) {
  Display* d = display();
  if (!d) return false;
  // The event goes to the root window but names `window` as its subject; these masks deliver it to
  // the window manager.
  return sendClientMessage(d, root(), SubstructureRedirectMask | SubstructureNotifyMask, window, atom(messageType),
                           data);
}

bool X11Connection::sendToWindow(XId window, const std::string& messageType, const std::vector<long>& data) {
  Display* d = display();
  if (!d) return false;
  // With an empty mask the server delivers the event to the client that created the window.
  return sendClientMessage(d, window, NoEventMask, window, atom(messageType), data);
}

// Waits until the server has handled every request sent so far; False keeps queued events.
void X11Connection::sync() {
  if (Display* d = display()) XSync(d, False);
}

std::optional<long> X11Connection::serverClientPid(XId window) {
  Display* d = display();
  if (!d || !window) return std::nullopt;
  if (!resourceExtension_) {
    int event = 0, error = 0, major = 0, minor = 0;
    // Client ids came with XRes 1.2, so 1.1 is refused while 1.2 and 2.0 pass. The answer is kept
    // for later calls.
    resourceExtension_ = XResQueryExtension(d, &event, &error) && XResQueryVersion(d, &major, &minor) &&
                         (major > 1 || (major == 1 && minor >= 2));
  }
  if (!*resourceExtension_) return std::nullopt;
  XResClientIdSpec clientId;
  clientId.client = window;  // any resource of a client names the client
  clientId.mask = XRES_CLIENT_ID_PID_MASK;
  long count = 0;
  XResClientIdValue* values = nullptr;
  if (XResQueryClientIds(d, 1, &clientId, &count, &values) != Success) return std::nullopt;
  std::optional<long> pid;
  for (long i = 0; i < count; ++i) {
    if (XResGetClientIdType(&values[i]) != XRES_CLIENT_ID_PID) continue;
    pid_t p = XResGetClientPid(&values[i]);
    if (p > 0) pid = p;
  }
  XResClientIdsDestroy(count, values);
  return pid;
}

std::string latin1ToUtf8(const std::string& latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Latin-1 codes equal Unicode code points, so two bytes are enough: 0xE9 becomes 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}


}  // namespace vesk::platform
