// Whether this process runs on the private desktop of
// tests/desktop/run-in-desktop.sh. The end-to-end tests start, move, close
// and press applications, so they refuse to run anywhere else: without that
// desktop they fail (they must not pass by skipping), and on a person's own
// session they must not touch anything.
#ifndef VESK_TESTS_SUPPORT_PRIVATE_DESKTOP_H_
#define VESK_TESTS_SUPPORT_PRIVATE_DESKTOP_H_

namespace vesk::testing {

inline constexpr const char* kNeedsPrivateDesktop =
    "needs the private desktop: run through tests/desktop/run-in-desktop.sh";

// A display and a session bus, and a runtime folder under /tmp: a login
// session's runtime folder is not there, the private desktop's is.
bool privateDesktopPresent();

}  // namespace vesk::testing

#endif  // VESK_TESTS_SUPPORT_PRIVATE_DESKTOP_H_
