// Children of an object that manages its descendants, re-created behind the
// reader's back. Such children are listed by position and each is asked
// (GetChildAtIndex) only when first used; a control re-created at the same
// position must then read as another element when its parent is listed
// again, so that a check before a press (safepress compares the element it
// resolved with the one it resolves again) sees the change instead of
// pressing the old object under its old name.
//
// The application is played by the test: a table of five buttons served on
// the accessibility bus of the private desktop (tests/desktop/run-in-desktop.sh)
// from a thread of its own, with libdbus.
#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/atspi/atspi_accessibility.h"
#include "platform/linux/atspi/atspi_identity.h"
#include "platform/linux/atspi/atspi_protocol.h"
#include "platform/linux/windows/testing/memory_window_system.h"

namespace vesk::platform {
namespace {

// Serves a small fake application over D-Bus and checks that AtspiAccessibility notices when a
// child is replaced at the same position. The table object runs a libdbus dispatch loop on its own
// thread, and a message filter hands incoming method calls to one answering routine. The test
// thread meanwhile lists children, swaps one button's object path and presses both the old and the
// new element. Both threads share the current paths and the record of presses, under one mutex.
// The test must use a child before it is swapped and list the table again afterwards, since the
// comparison is between those two listings.
constexpr int kCells = 5;
constexpr std::uint32_t kRoleTable = 55;
constexpr std::uint32_t kRolePushButton = 43;

std::optional<std::string> accessibilityBusAddress() {
  if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env != nullptr && *env != '\0') return env;
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* session = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
  dbus_error_free(&err);
  if (session == nullptr) return std::nullopt;
  std::optional<std::string> address;
  DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(session, call, 5000, &err);
  const char* text = nullptr;
  if (reply != nullptr && dbus_message_get_args(reply, &err, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
    // The text belongs to the reply message, so it is copied into the string before the reply is
    // released below.
    address = text;
  }
  dbus_error_free(&err);
  if (reply != nullptr) dbus_message_unref(reply);
  dbus_message_unref(call);
  // A private connection has to be closed by its owner before the last reference is dropped;
  // libdbus does not do it on unref.
  dbus_connection_close(session);
  dbus_connection_unref(session);
  return address;
}

// The application: "/table" manages its descendants and holds kCells
// buttons "/cell<i>"; recreate(i) replaces the button at i by a new object
// ("/cell<i>x", "/cell<i>xx", ...), and the old one is gone.
class ManagedTable {
 public:
  // Each early return leaves conn_ null, which up() reports, and starts no thread. The paths and
  // the filter are in place before the thread starts, so the first call dispatched already finds a
  // complete table.
  ManagedTable() {
    std::optional<std::string> address = accessibilityBusAddress();
    if (!address) return;
    DBusError err;
    dbus_error_init(&err);
    conn_ = dbus_connection_open_private(address->c_str(), &err);
    if (conn_ != nullptr && !dbus_bus_register(conn_, &err)) {
      dbus_connection_close(conn_);
      dbus_connection_unref(conn_);
      conn_ = nullptr;
    }
    dbus_error_free(&err);
    if (conn_ == nullptr) return;
    name_ = dbus_bus_get_unique_name(conn_);
    for (int i = 0; i < kCells; ++i) cells_.push_back("/cell" + std::to_string(i));
    dbus_connection_add_filter(conn_, &ManagedTable::filter, this, nullptr);
    serving_ = std::thread([this] {
      // The 20 ms limit bounds each wait for traffic, so a set stop_ is seen soon even when no
      // message arrives. The loop also ends once the connection is lost.
      while (!stop_ && dbus_connection_read_write_dispatch(conn_, 20)) {
      }
    });
  }
  // The thread uses conn_ until it is joined, so the order is stop, join, then close. After a
  // failed constructor the thread is not joinable and conn_ is null, and both steps are skipped.
  ~ManagedTable() {
    stop_ = true;
    if (serving_.joinable()) serving_.join();
    if (conn_ != nullptr) {
      dbus_connection_close(conn_);
      dbus_connection_unref(conn_);
    }
  }

  bool up() const { return conn_ != nullptr; }
  Element table() const { return atspi::elementOf(atspi::ObjectRef{name_, "/table"}); }
  std::string cellPath(int i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return cells_[static_cast<size_t>(i)];
  }
  // Changes only the path: after recreate(3) position 3 holds "/cell3x", and "/cell3" matches no
  // entry any more.
  void recreate(int i) {
    std::lock_guard<std::mutex> lock(mutex_);
    cells_[static_cast<size_t>(i)] += "x";
  }
  std::vector<std::string> pressed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pressed_;
  }

 private:
  // Runs on the serving thread during dispatch, with the table passed as self. Signals and replies
  // are left to libdbus. Sending takes its own reference to the reply, so the one from answer() is
  // released here.
  static DBusHandlerResult filter(DBusConnection* conn, DBusMessage* m, void* self) {
    if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    DBusMessage* reply = static_cast<ManagedTable*>(self)->answer(m);
    dbus_connection_send(conn, reply, nullptr);
    dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
  }

  // Appends an object reference, a struct of bus name and object path. libdbus wants the address
  // of a char pointer for string types, hence the two locals.
  static void appendRef(DBusMessageIter* it, const std::string& bus, const std::string& path) {
    DBusMessageIter st;
    const char* b = bus.c_str();
    const char* p = path.c_str();
    dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &st);
    dbus_message_iter_append_basic(&st, DBUS_TYPE_STRING, &b);
    dbus_message_iter_append_basic(&st, DBUS_TYPE_OBJECT_PATH, &p);
    dbus_message_iter_close_container(it, &st);
  }

  // Builds the reply to a property Get for a basic type. The type and signature must describe the
  // same thing, and value points to the value, which for a string means a pointer to the char
  // pointer.
  static DBusMessage* variant(DBusMessage* m, int type, const char* signature, const void* value) {
    DBusMessage* r = dbus_message_new_method_return(m);
    DBusMessageIter it, v;
    dbus_message_iter_init_append(r, &it);
    dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, signature, &v);
    dbus_message_iter_append_basic(&v, type, value);
    dbus_message_iter_close_container(&it, &v);
    return r;
  }

  DBusMessage* answer(DBusMessage* m) {
    // Held for the whole answer, so a recreate() cannot fall between matching the path and
    // building the reply.
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string path = dbus_message_get_path(m) != nullptr ? dbus_message_get_path(m) : "";
    const char* member = dbus_message_get_member(m);
    const std::string method = member != nullptr ? member : "";
    const bool table = path == "/table";
    int cell = -1;
    for (int i = 0; i < kCells; ++i) {
      if (cells_[static_cast<size_t>(i)] == path) cell = i;
    }
    const bool root = path == atspi::kRootPath;
    // Paths are matched against the current ones, so a replaced button gets this error for
    // whatever is called on it, DoAction included, and no press is recorded.
    if (!table && cell < 0 && !root) {
      return dbus_message_new_error(m, "org.freedesktop.DBus.Error.UnknownObject", "gone");
    }
    DBusMessageIter it;
    // The property name alone decides; the interface is read but not checked. A property not
    // handled here falls through to the error at the end.
    if (method == "Get") {
      const char* iface = nullptr;
      const char* prop = nullptr;
      dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &prop, DBUS_TYPE_INVALID);
      const std::string p = prop != nullptr ? prop : "";
      if (p == "ChildCount") {
        const dbus_int32_t n = table ? kCells : 0;
        return variant(m, DBUS_TYPE_INT32, "i", &n);
      }
      if (p == "Name" || p == "Description" || p == "ToolkitName" || p == "Version") {
        // The name comes from the position, not the path: "/cell3" and "/cell3x" are both "Cell
        // 3". The name therefore cannot reveal the replacement; only the object path differs.
        const std::string s = p == "Name" && cell >= 0 ? "Cell " + std::to_string(cell) : "";
        const char* c = s.c_str();
        return variant(m, DBUS_TYPE_STRING, "s", &c);
      }
      if (p == "Parent") {
        DBusMessage* r = dbus_message_new_method_return(m);
        DBusMessageIter v;
        dbus_message_iter_init_append(r, &it);
        dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "(so)", &v);
        appendRef(&v, name_, table ? atspi::kRootPath : "/table");
        dbus_message_iter_close_container(&it, &v);
        return r;
      }
    } else if (method == "GetChildAtIndex" && table) {
      // Stays -1 if the argument is not an int32, and then gets the null path like any index
      // outside 0 to 4.
      dbus_int32_t i = -1;
      dbus_message_get_args(m, nullptr, DBUS_TYPE_INT32, &i, DBUS_TYPE_INVALID);
      DBusMessage* r = dbus_message_new_method_return(m);
      dbus_message_iter_init_append(r, &it);
      appendRef(&it, name_, i >= 0 && i < kCells ? cells_[static_cast<size_t>(i)] : atspi::kNullPath);
      return r;
    } else if (method == "GetChildren") {
      // Empty even for the table, whose ChildCount is 5: its buttons can be found only by index.
      DBusMessage* r = dbus_message_new_method_return(m);
      DBusMessageIter a;
      dbus_message_iter_init_append(r, &it);
      dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(so)", &a);
      dbus_message_iter_close_container(&it, &a);
      return r;
    } else if (method == "GetRole") {
      const dbus_uint32_t role = table ? kRoleTable : kRolePushButton;
      DBusMessage* r = dbus_message_new_method_return(m);
      dbus_message_append_args(r, DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID);
      return r;
    } else if (method == "GetState") {
      std::uint64_t states = (1ull << atspi::kStateEnabled) | (1ull << atspi::kStateSensitive) |
                             (1ull << atspi::kStateVisible) | (1ull << atspi::kStateShowing);
      if (table) states |= 1ull << atspi::kStateManagesDescendants;
      // The 64 state bits travel as two 32-bit words, low word first: a state numbered 33 would be
      // bit 1 of the second word.
      const dbus_uint32_t words[2] = {static_cast<dbus_uint32_t>(states), static_cast<dbus_uint32_t>(states >> 32)};
      const dbus_uint32_t* w = words;
      DBusMessage* r = dbus_message_new_method_return(m);
      dbus_message_append_args(r, DBUS_TYPE_ARRAY, DBUS_TYPE_UINT32, &w, 2, DBUS_TYPE_INVALID);
      return r;
    } else if (method == "GetInterfaces") {
      const char* ifaces[] = {"org.a11y.atspi.Accessible", "org.a11y.atspi.Action", "org.a11y.atspi.Component"};
      const char** list = ifaces;
      DBusMessage* r = dbus_message_new_method_return(m);
      // The count selects a prefix of the list, so Accessible must stay first: buttons report all
      // three interfaces, other objects only that one.
      dbus_message_append_args(r, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &list, cell >= 0 ? 3 : 1, DBUS_TYPE_INVALID);
      return r;
    } else if (method == "GetExtents") {
      // Rows are 30 apart and 24 high, so they do not overlap: cell 3 starts at y = 10 + 30 * 3 =
      // 100 and ends at 124, before cell 4 at 130.
      const dbus_int32_t e[4] = {10, 10 + 30 * (cell < 0 ? 0 : cell), 80, 24};
      DBusMessage* r = dbus_message_new_method_return(m);
      dbus_message_iter_init_append(r, &it);
      DBusMessageIter st;
      dbus_message_iter_open_container(&it, DBUS_TYPE_STRUCT, nullptr, &st);
      for (dbus_int32_t v : e) dbus_message_iter_append_basic(&st, DBUS_TYPE_INT32, &v);
      dbus_message_iter_close_container(&it, &st);
      return r;
    } else if (method == "GetActions") {
      DBusMessage* r = dbus_message_new_method_return(m);
      DBusMessageIter a, st;
      dbus_message_iter_init_append(r, &it);
      dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(sss)", &a);
      dbus_message_iter_open_container(&a, DBUS_TYPE_STRUCT, nullptr, &st);
      for (const char* s : {"click", "", ""}) dbus_message_iter_append_basic(&st, DBUS_TYPE_STRING, &s);
      dbus_message_iter_close_container(&a, &st);
      dbus_message_iter_close_container(&it, &a);
      return r;
    } else if (method == "GetName" || method == "GetLocalizedName") {
      const char* name = "click";
      DBusMessage* r = dbus_message_new_method_return(m);
      dbus_message_append_args(r, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
      return r;
    } else if (method == "DoAction" && cell >= 0) {
      // Records the path rather than the position, so the test can tell which object at a position
      // was pressed.
      pressed_.push_back(path);
      const dbus_bool_t done = TRUE;
      DBusMessage* r = dbus_message_new_method_return(m);
      dbus_message_append_args(r, DBUS_TYPE_BOOLEAN, &done, DBUS_TYPE_INVALID);
      return r;
    }
    return dbus_message_new_error(m, "org.freedesktop.DBus.Error.UnknownMethod", method.c_str());
  }

  DBusConnection* conn_ = nullptr;
  std::string name_;
  std::atomic<bool> stop_{false};
  std::thread serving_;
  // Guards cells_ and pressed_, which the test thread and the serving thread both use; stop_ is
  // atomic and needs no lock.
  std::mutex mutex_;
  std::vector<std::string> cells_;
  std::vector<std::string> pressed_;
};

// A failed read and a value that is not a list both give an empty vector, so callers check the
// size before indexing.
std::vector<Element> childrenOf(AtspiAccessibility& ax, const Element& e) {
  Value v;
  if (ax.copyAttributeValue(e, "AXChildren", &v) != kAXErrorSuccess) return {};
  return elementList(v).value_or(std::vector<Element>{});
}

TEST(ManagedChildrenE2e, AControlReCreatedAtItsPositionIsAnotherElementAndTheOldOneIsNotPressed) {
  // Declared before ax and so destroyed after it: the table can still answer while ax is torn
  // down.
  ManagedTable app;
  ASSERT_TRUE(app.up()) << "no accessibility bus: run inside tests/desktop/run-in-desktop.sh";
  MemoryWindowSystem windows;
  AtspiAccessibility ax(windows);

  const std::vector<Element> first = childrenOf(ax, app.table());
  ASSERT_EQ(first.size(), static_cast<size_t>(kCells));
  Value title;
  // Reading the title uses the child, so position 3 has been asked and answered with "/cell3"
  // before the replacement.
  ASSERT_EQ(ax.copyAttributeValue(first[3], "AXTitle", &title), kAXErrorSuccess);
  ASSERT_NE(title.asString(), nullptr);
  EXPECT_EQ(*title.asString(), "Cell 3");

  // Listed again with nothing changed: the same elements, so a check before
  // a press passes and the press goes ahead.
  const std::vector<Element> unchanged = childrenOf(ax, app.table());
  ASSERT_EQ(unchanged.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(unchanged[i], first[i]) << i;

  app.recreate(3);
  const std::vector<Element> again = childrenOf(ax, app.table());
  ASSERT_EQ(again.size(), first.size());
  EXPECT_FALSE(again[3] == first[3]) << "the re-created control reads as the element resolved before";
  // The other four paths did not change, so their elements must stay equal; a listing that made
  // every element new would fail here.
  for (size_t i = 0; i < first.size(); ++i) {
    if (i != 3) {
      EXPECT_EQ(again[i], first[i]) << i;
    }
  }
  // The new element is the new control; the old element still denotes the
  // old control, which is gone: pressing it presses nothing else.
  ASSERT_EQ(ax.copyAttributeValue(again[3], "AXTitle", &title), kAXErrorSuccess);
  EXPECT_EQ(*title.asString(), "Cell 3");
  EXPECT_NE(ax.performAction(first[3], "AXPress"), kAXErrorSuccess);
  EXPECT_EQ(ax.performAction(again[3], "AXPress"), kAXErrorSuccess);
  // Exactly one entry, "/cell3x": a press through the old element that reached any button would
  // have added another.
  EXPECT_EQ(app.pressed(), std::vector<std::string>{app.cellPath(3)});
}

}  // namespace
}  // namespace vesk::platform
