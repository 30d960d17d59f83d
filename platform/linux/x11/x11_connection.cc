/*
 * Reads and changes X windows through xcb, over one connection opened on first use. A read has two
 * halves: a send method queues the request and keeps only its sequence number, and the matching
 * take() rebuilds the cookie from that number, waits, and copies the reply into plain values.
 * Sequence 0 means that nothing was sent, so a missing connection or a zero id passes through both
 * halves and ends as an empty optional. The methods that read one property join the halves and
 * decode the result. Atoms and the X-Resource version are remembered, so later calls need no round
 * trip for them.
 */
#include "platform/linux/x11/x11_connection.h"

#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "platform/unicode.h"

namespace vesk::platform {
namespace {

// The predefined atom of the STRING type.
constexpr XId kStringAtom = 31;

// xcb allocates replies with malloc, so they must be released with free; the default deleter would
// use delete.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// A request's reply; its error, if any, is dropped: a failed read is
// answered by nothing.
template <class T, class Cookie, class Fn>
Reply<T> wait(xcb_connection_t* c, unsigned int sequence, Fn replyOf) {
  // Sequence 0 stands for a request that was never sent, and a null connection for one that never
  // opened: either way no reply will come.
  if (!c || !sequence) return nullptr;
  xcb_generic_error_t* error = nullptr;
  // The requests are sent in their checked form, so an X error about them arrives here and not in
  // the event queue. The error is a separate allocation and is freed even though its contents are
  // not looked at; on success it stays null.
  Reply<T> reply(replyOf(c, Cookie{sequence}, &error));
  std::free(error);
  return reply;
}

}  // namespace

// Only the pointer is kept, and it is read at the first xcb() call, so the string must live at
// least until then.
X11Connection::X11Connection(const char* displayName) : displayName_(displayName) {}

X11Connection::~X11Connection() {
  // A lost connection is closed all the same, which only frees its memory.
  if (connection_) xcb_disconnect(connection_);
}

// Connects at most once: tried_ is set before the attempt, so a failure is remembered and later
// calls return null without trying again.
xcb_connection_t* X11Connection::xcb() {
  if (!tried_) {
    tried_ = true;
    int screen = 0;
    xcb_connection_t* c = xcb_connect(displayName_, &screen);
    // xcb_connect does not return null on failure but a connection object in an error state, which
    // still has to be disconnected to free its memory.
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
    } else {
      connection_ = c;
      screen_ = screen;
      xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
      // Steps to the screen the display name selected: for screen 1 the loop moves once and stops
      // at the second root. If the setup lists too few screens, rem reaches 0 first and root_
      // stays 0.
      for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
      if (it.rem) root_ = it.data->root;
      // The owner of a window comes from this extension; its presence is
      // asked now and read when the first owner is.
      xcb_prefetch_extension_data(c, &xcb_res_id);
    }
  }
  // Asked on each call, because the connection can break at any time after it was opened. The
  // pointer itself stays set for the destructor.
  return lost() ? nullptr : connection_;
}

// A connection that never opened does not count as lost: connection_ is null then, and this stays
// false.
bool X11Connection::lost() const { return connection_ && xcb_connection_has_error(connection_); }

XId X11Connection::root() { return xcb() ? root_ : 0; }

int X11Connection::screen() { return xcb() ? screen_ : 0; }

// A miss costs a blocking round trip of its own, so names needed between pipelined sends should go
// through intern() beforehand. A name that could not be interned is not cached and is asked for
// again next time.
XId X11Connection::atom(const std::string& name) {
  auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  intern({name});
  it = atoms_.find(name);
  return it == atoms_.end() ? 0 : it->second;
}

// All requests go out before the first reply is awaited, so forty names cost one wait, not forty.
// A name given twice is merely sent twice; both replies carry the same atom.
void X11Connection::intern(const std::vector<std::string>& names) {
  xcb_connection_t* c = xcb();
  if (!c) return;
  std::vector<std::pair<std::string, unsigned int>> sent;
  for (const std::string& name : names) {
    if (atoms_.count(name)) continue;
    // The 0 is only_if_exists: the server creates an unknown atom instead of answering None. The
    // protocol carries the length of the name in 16 bits.
    sent.emplace_back(name, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()).sequence);
  }
  for (const auto& [name, sequence] : sent) {
    auto reply = wait<xcb_intern_atom_reply_t, xcb_intern_atom_cookie_t>(c, sequence, xcb_intern_atom_reply);
    if (!reply) continue;
    // Both directions are filled together, so that atomName() can translate back without asking
    // the server.
    atoms_[name] = reply->atom;
    names_[reply->atom] = name;
  }
  // The extension's presence was asked before these atoms, so its answer is
  // in: ask for its version now, to be read with the next round trip's
  // replies rather than in a round trip of its own.
  if (!resourceExtension_ && !resourceVersionRequest_ && !sent.empty()) {
    // This data belongs to xcb's own cache and must not be freed.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_res_id);
    if (extension && extension->present) {
      resourceVersionRequest_ = xcb_res_query_version(c, 1, 2).sequence;
    } else {
      // An absent extension is settled here, and resourceExtension() will not ask again.
      resourceExtension_ = false;
    }
  }
}

std::string X11Connection::atomName(XId atom) const {
  auto it = names_.find(atom);
  return it == names_.end() ? std::string() : it->second;
}

// --- Pipelined reads ---------------------------------------------------------

XPending<XPropertyRequest> X11Connection::sendProperty(XId window, XId property, long maxUnits) {
  xcb_connection_t* c = xcb();
  // An atom that could not be interned is 0, so a failed atom() lookup also ends here without a
  // request.
  if (!c || !window || !property || maxUnits <= 0) return {};
  // The first 0 keeps the property in place after reading, the second starts at its beginning. The
  // length counts 4-byte units: the default 4096 reads at most 16 KiB.
  return {xcb_get_property(c, 0, static_cast<xcb_window_t>(window), static_cast<xcb_atom_t>(property),
                           XCB_GET_PROPERTY_TYPE_ANY, 0, static_cast<uint32_t>(maxUnits))
              .sequence};
}

std::optional<XProperty> X11Connection::take(XPending<XPropertyRequest> request) {
  auto reply = wait<xcb_get_property_reply_t, xcb_get_property_cookie_t>(connection_, request.sequence,
                                                                          xcb_get_property_reply);
  // A missing property is not an X error: the reply comes, with type None. A vanished window gives
  // an error and no reply. Both end as nothing.
  if (!reply || reply->type == XCB_NONE) return std::nullopt;
  XProperty out;
  out.type = reply->type;
  out.format = reply->format;
  // A text of 70000 bytes read with 16384 units yields 65536 bytes and leaves bytes_after at 4464,
  // so it is marked as cut.
  out.cut = reply->bytes_after > 0;
  const void* data = xcb_get_property_value(reply.get());
  const int length = xcb_get_property_value_length(reply.get());  // bytes
  // An empty property differs from a missing one: its type and format are returned, with no
  // values.
  if (length <= 0) return out;
  if (reply->format == 8) {
    const auto* v = static_cast<const unsigned char*>(data);
    out.bytes.assign(v, v + length);
  } else if (reply->format == 16) {
    const auto* v = static_cast<const uint16_t*>(data);
    out.items.assign(v, v + length / 2);
  } else if (reply->format == 32) {
    const auto* v = static_cast<const uint32_t*>(data);
    // Format 32 is packed as 4-byte values even where long has 8 bytes, so 12 bytes make three
    // items, each widened on the way.
    out.items.assign(v, v + length / 4);
  }
  return out;
}

XPending<XAttributesRequest> X11Connection::sendAttributes(XId window) {
  xcb_connection_t* c = xcb();
  if (!c || !window) return {};
  return {xcb_get_window_attributes(c, static_cast<xcb_window_t>(window)).sequence};
}

std::optional<XWindowAttributes> X11Connection::take(XPending<XAttributesRequest> request) {
  auto reply = wait<xcb_get_window_attributes_reply_t, xcb_get_window_attributes_cookie_t>(
      connection_, request.sequence, xcb_get_window_attributes_reply);
  if (!reply) return std::nullopt;
  // A window mapped inside an unmapped parent reports UNVIEWABLE, not VIEWABLE, and so comes out
  // as not viewable.
  return XWindowAttributes{reply->override_redirect != 0, reply->_class == XCB_WINDOW_CLASS_INPUT_ONLY,
                           reply->map_state == XCB_MAP_STATE_VIEWABLE};
}

XPending<XGeometryRequest> X11Connection::sendGeometry(XId window) {
  xcb_connection_t* c = xcb();
  if (!c || !window) return {};
  return {xcb_get_geometry(c, static_cast<xcb_drawable_t>(window)).sequence};
}

std::optional<XWindowGeometry> X11Connection::take(XPending<XGeometryRequest> request) {
  auto reply =
      wait<xcb_get_geometry_reply_t, xcb_get_geometry_cookie_t>(connection_, request.sequence, xcb_get_geometry_reply);
  if (!reply) return std::nullopt;
  // For a client inside a frame, x and y are its offset within that frame; its place on the screen
  // comes from sendRootOrigin().
  return XWindowGeometry{reply->x, reply->y, reply->width, reply->height};
}

XPending<XTranslateRequest> X11Connection::sendRootOrigin(XId window) {
  xcb_connection_t* c = xcb();
  if (!c || !window) return {};
  // Translates the window's own point 0,0 into the root's coordinates, which adds up the offsets
  // of all its ancestors in one request.
  return {xcb_translate_coordinates(c, static_cast<xcb_window_t>(window), root_, 0, 0).sequence};
}

std::optional<std::pair<long, long>> X11Connection::take(XPending<XTranslateRequest> request) {
  auto reply = wait<xcb_translate_coordinates_reply_t, xcb_translate_coordinates_cookie_t>(
      connection_, request.sequence, xcb_translate_coordinates_reply);
  // same_screen is false when the window lies on another screen than root_; the coordinates mean
  // nothing then.
  if (!reply || !reply->same_screen) return std::nullopt;
  return std::pair<long, long>{reply->dst_x, reply->dst_y};
}

XPending<XTreeRequest> X11Connection::sendTree(XId window) {
  xcb_connection_t* c = xcb();
  if (!c || !window) return {};
  return {xcb_query_tree(c, static_cast<xcb_window_t>(window)).sequence};
}

std::optional<XWindowTree> X11Connection::take(XPending<XTreeRequest> request) {
  auto reply =
      wait<xcb_query_tree_reply_t, xcb_query_tree_cookie_t>(connection_, request.sequence, xcb_query_tree_reply);
  if (!reply) return std::nullopt;
  XWindowTree tree;
  tree.parent = reply->parent;
  const xcb_window_t* children = xcb_query_tree_children(reply.get());
  // The children array points into the reply, which is freed on return, so the ids are copied.
  tree.children.assign(children, children + xcb_query_tree_children_length(reply.get()));
  return tree;
}

// Decides once whether X-Resource 1.2 or later is there. If intern() already sent the version
// request, only its reply is awaited here; otherwise presence and version are asked now.
bool X11Connection::resourceExtension() {
  xcb_connection_t* c = xcb();
  if (!c) return false;
  if (!resourceExtension_) {
    const xcb_query_extension_reply_t* extension =
        resourceVersionRequest_ ? nullptr : xcb_get_extension_data(c, &xcb_res_id);
    bool usable = false;
    if (resourceVersionRequest_ || (extension && extension->present)) {
      if (!resourceVersionRequest_) resourceVersionRequest_ = xcb_res_query_version(c, 1, 2).sequence;
      auto version = wait<xcb_res_query_version_reply_t, xcb_res_query_version_cookie_t>(
          c, resourceVersionRequest_, xcb_res_query_version_reply);
      // Versions 1.2 and 2.0 pass, 1.1 does not: the request for client ids came with 1.2. No
      // reply counts as unusable.
      usable = version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
    }
    resourceExtension_ = usable;
  }
  return *resourceExtension_;
}

XPending<XClientPidRequest> X11Connection::sendClientPid(XId window) {
  // The first call may wait for the version reply; after that this only queues, like the other
  // send methods. A zero window is turned away before any waiting.
  if (!window || !resourceExtension()) return {};
  xcb_res_client_id_spec_t spec;
  spec.client = static_cast<uint32_t>(window);  // any resource of a client names the client
  spec.mask = XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID;
  return {xcb_res_query_client_ids(connection_, 1, &spec).sequence};
}

std::optional<long> X11Connection::take(XPending<XClientPidRequest> request) {
  auto reply = wait<xcb_res_query_client_ids_reply_t, xcb_res_query_client_ids_cookie_t>(
      connection_, request.sequence, xcb_res_query_client_ids_reply);
  if (!reply) return std::nullopt;
  std::optional<long> pid;
  for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
    if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
    // An entry without a value has nothing to dereference below.
    if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
    // The pid travels as an unsigned 32-bit number. Read as signed, anything above 2147483647
    // turns negative and is dropped along with 0.
    const auto p = static_cast<int32_t>(*xcb_res_client_id_value_value(it.data));
    if (p > 0) pid = p;
  }
  return pid;
}

// --- One read, one round trip --------------------------------------------------

std::optional<XProperty> X11Connection::readProperty(XId window, XId property, long maxUnits) {
  return take(sendProperty(window, property, maxUnits));
}

std::optional<std::vector<unsigned long>> X11Connection::read32(XId window, const std::string& property,
                                                                 long maxItems) {
  // One format-32 item fills one 4-byte unit, so maxItems can serve as maxUnits unchanged.
  return values32(readProperty(window, atom(property), maxItems));
}

std::optional<unsigned long> X11Connection::read32One(XId window, const std::string& property) {
  auto v = read32(window, property, 1);
  if (!v || v->empty()) return std::nullopt;
  return v->front();
}

std::optional<std::string> X11Connection::readText(XId window, const std::string& property) {
  // A title longer than this is cut; no window shows that much.
  constexpr long kMaxTextUnits = 16384;  // 64 KiB
  return text(readProperty(window, atom(property), kMaxTextUnits));
}

std::optional<std::vector<std::string>> X11Connection::readStrings(XId window, const std::string& property) {
  // 1024 units are 4 KiB.
  return strings(readProperty(window, atom(property), 1024));
}

std::optional<long> X11Connection::serverClientPid(XId window) { return take(sendClientPid(window)); }

std::optional<std::vector<std::pair<long, long>>> X11Connection::monitorOrigins() {
  xcb_connection_t* c = xcb();
  if (!c) return std::nullopt;
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_randr_id);
  if (!extension || !extension->present) return std::nullopt;
  // Monitors came with version 1.5: the version is asked in the same round
  // trip, and a server that does not know the request answers it with an
  // error.
  const unsigned int version = xcb_randr_query_version(c, 1, 5).sequence;
  // The final 1 asks for active monitors only.
  const unsigned int monitors = xcb_randr_get_monitors(c, root_, 1).sequence;
  auto v = wait<xcb_randr_query_version_reply_t, xcb_randr_query_version_cookie_t>(c, version,
                                                                                    xcb_randr_query_version_reply);
  auto m = wait<xcb_randr_get_monitors_reply_t, xcb_randr_get_monitors_cookie_t>(c, monitors,
                                                                                  xcb_randr_get_monitors_reply);
  // Both replies have been taken by now, so leaving here strands none. Version 1.4 is refused, 1.5
  // and 1.6 pass.
  if (!v || !m || v->major_version != 1 || v->minor_version < 5) return std::nullopt;
  std::vector<std::pair<long, long>> origins;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(m.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
    origins.emplace_back(it.data->x, it.data->y);
  }
  return origins;
}

// --- Decoding ------------------------------------------------------------------

std::optional<std::vector<unsigned long>> X11Connection::values32(std::optional<XProperty> property) {
  // A client may store its property in any format, so data of 8 or 16 bits under a list's name is
  // refused, not reinterpreted. An empty list of format 32 still counts as a list.
  if (!property || property->format != 32) return std::nullopt;
  return std::move(property->items);
}

// The type of the property picks the decoder, and an unexpected type gives nothing. Looking up the
// types goes through atom(), so this can cost a round trip if they were not interned before.
std::optional<std::string> X11Connection::text(const std::optional<XProperty>& property) {
  if (!property || property->format != 8) return std::nullopt;
  std::string raw(property->bytes.begin(), property->bytes.end());
  // A read that hit its size limit can end inside a multi-byte character, so a cut value passes
  // through withoutCutCharacter() before the repair.
  if (property->type == atom("UTF8_STRING")) return repairUtf8(property->cut ? withoutCutCharacter(raw) : raw);
  if (property->type == kStringAtom) return latin1ToUtf8(raw);
  if (property->type == atom("COMPOUND_TEXT")) return compoundTextToUtf8(raw);
  return std::nullopt;
}

std::optional<std::vector<std::string>> X11Connection::strings(const std::optional<XProperty>& property) {
  if (!property || property->format != 8) return std::nullopt;
  return splitNulStrings(property->bytes);
}

// --- Requests without a reply ----------------------------------------------------

namespace {

bool sendClientMessage(xcb_connection_t* c, XId destination, uint32_t mask, XId window, XId type,
                       const std::vector<long>& data) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(window);
  event.type = static_cast<xcb_atom_t>(type);
  // A format-32 message has five slots: further values are dropped, and missing ones stay 0 from
  // the initialisation. A negative value keeps its low 32 bits, so -5 travels as 0xFFFFFFFB.
  for (size_t i = 0; i < data.size() && i < 5; ++i) event.data.data32[i] = static_cast<uint32_t>(data[i]);
  xcb_send_event(c, 0, static_cast<xcb_window_t>(destination), mask, reinterpret_cast<const char*>(&event));
  // No reply will be awaited that would push the message out, so it is flushed here. True means it
  // was written, not that anybody acted on it.
  return xcb_flush(c) > 0;
}

}  // namespace

bool X11Connection::sendToRoot(XId window, const std::string& messageType, const std::vector<long>& data) {
  xcb_connection_t* c = xcb();
  if (!c) return false;
  // Window managers select these two masks on the root, which is how the message reaches them
  // although it names another window.
  return sendClientMessage(c, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           window, atom(messageType), data);
}

bool X11Connection::sendToWindow(XId window, const std::string& messageType, const std::vector<long>& data) {
  xcb_connection_t* c = xcb();
  if (!c) return false;
  // With an empty mask the server delivers the event to the client that created the window,
  // whatever events that client selected.
  return sendClientMessage(c, window, XCB_EVENT_MASK_NO_EVENT, window, atom(messageType), data);
}

bool X11Connection::configure(XId window, std::optional<long> x, std::optional<long> y, std::optional<long> width,
                              std::optional<long> height) {
  xcb_connection_t* c = xcb();
  if (!c) return false;
  // The values in the order of their mask bits.
  uint16_t mask = 0;
  // The server matches values to bits by position alone. With only y and width given, the mask is
  // 2 | 4 = 6 and the list holds y, then width.
  std::vector<uint32_t> values;
  if (x) mask |= XCB_CONFIG_WINDOW_X, values.push_back(static_cast<uint32_t>(static_cast<int32_t>(*x)));
  if (y) mask |= XCB_CONFIG_WINDOW_Y, values.push_back(static_cast<uint32_t>(static_cast<int32_t>(*y)));
  if (width) mask |= XCB_CONFIG_WINDOW_WIDTH, values.push_back(static_cast<uint32_t>(*width));
  if (height) mask |= XCB_CONFIG_WINDOW_HEIGHT, values.push_back(static_cast<uint32_t>(*height));
  xcb_configure_window(c, static_cast<xcb_window_t>(window), mask, values.data());
  return xcb_flush(c) > 0;
}

bool X11Connection::map(XId window) {
  xcb_connection_t* c = xcb();
  if (!c) return false;
  xcb_map_window(c, static_cast<xcb_window_t>(window));
  return xcb_flush(c) > 0;
}

bool X11Connection::raise(XId window) {
  xcb_connection_t* c = xcb();
  if (!c) return false;
  // Without a sibling in the request, this mode puts the window on top of all its siblings.
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c, static_cast<xcb_window_t>(window), XCB_CONFIG_WINDOW_STACK_MODE, &above);
  return xcb_flush(c) > 0;
}

// The server handles one connection's requests in order, so once this harmless query is answered,
// everything sent before it has been processed. The answer itself is thrown away.
void X11Connection::sync() {
  if (xcb_connection_t* c = xcb()) {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
}

}  // namespace vesk::platform
