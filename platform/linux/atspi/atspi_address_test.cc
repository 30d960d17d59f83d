#include "platform/linux/atspi/atspi_address.h"

#include <gtest/gtest.h>

namespace vesk::platform::atspi {
namespace {

TEST(SocketEntriesTest, KeepsOnlyEntriesThatConnectToASocket) {
  struct Case {
    const char* address;
    AddressOf use;
    const char* kept;
  } const cases[] = {
      {"unix:path=/run/user/1000/bus", AddressOf::kBusDaemon, "unix:path=/run/user/1000/bus"},
      {"unix:abstract=/tmp/dbus-x,guid=0123", AddressOf::kPeer, "unix:abstract=/tmp/dbus-x,guid=0123"},
      {"tcp:host=localhost,port=4000", AddressOf::kBusDaemon, "tcp:host=localhost,port=4000"},
      {"nonce-tcp:host=localhost,port=4000,noncefile=/tmp/n", AddressOf::kBusDaemon,
       "nonce-tcp:host=localhost,port=4000,noncefile=/tmp/n"},
      // Programs are never started, whoever names them.
      {"unixexec:path=/bin/sh,argv1=-c,argv2=touch%20/tmp/x", AddressOf::kBusDaemon, ""},
      {"unixexec:path=/bin/sh,argv1=-c,argv2=touch%20/tmp/x", AddressOf::kPeer, ""},
      {"autolaunch:", AddressOf::kBusDaemon, ""},
      {"autolaunch:scope=*user", AddressOf::kBusDaemon, ""},
      // An application's own socket is local.
      {"tcp:host=example.org,port=4000", AddressOf::kPeer, ""},
      // Mixed lists keep their socket entries in order; an escaped ';' stays inside its value.
      {"autolaunch:;unix:path=/a%3bb;unixexec:path=/bin/true;tcp:host=h,port=1", AddressOf::kBusDaemon,
       "unix:path=/a%3bb;tcp:host=h,port=1"},
      {"unixexec:path=/bin/true;unix:path=/run/a", AddressOf::kPeer, "unix:path=/run/a"},
      // Malformed or empty entries are dropped; the method must match exactly.
      {"", AddressOf::kBusDaemon, ""},
      {";;unix:path=/p;", AddressOf::kBusDaemon, "unix:path=/p"},
      {"unix", AddressOf::kBusDaemon, ""},
      {"UNIX:path=/p", AddressOf::kBusDaemon, ""},
      {"unixexe:path=/p", AddressOf::kBusDaemon, ""},
      {"path=/p:unix", AddressOf::kBusDaemon, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(socketEntries(c.address, c.use), c.kept)
        << c.address << (c.use == AddressOf::kPeer ? " (peer)" : " (bus daemon)");
  }
}

}  // namespace
}  // namespace vesk::platform::atspi
