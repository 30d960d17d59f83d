/*
 * Runs two rounds of live reads and presses the element found by the first. A failure in the first
 * round returns the word of its step, while the second has one word for all. The process record,
 * window and button of the first round are kept, so the second can compare objects and not just
 * their looks.
 */
#include "safepress/verify.h"

#include "safepress/checks.h"
#include "safepress/reads.h"
#include "toolcore/app_name.h"

namespace vesk::safepress {

ToolReply verifyAndPress(platform::Platform& platform, const ExpectedIdentity& expected) {
  // 1. Application.
  const std::optional<platform::RunningApp> running = platform.runningApplicationWithPid(expected.pid);
  if (!running || platform.isTerminated(*running)) return deny(kAppPidNotFound);

  // 2. Name.
  if (!toolcore::answersToName(*running, expected.app)) return deny(kAppNamePidMismatch);

  // 3. One window, in the window server and in the accessibility interface.
  const platform::Element application = platform.createApplication(expected.pid);
  const std::vector<platform::Element> windows = arr(attr(platform, application, "AXWindows"));
  // An unreadable AXWindows comes back as an empty list and is refused here. The size check also
  // makes the front() of step 4 valid.
  if (!cgMatch(platform, expected.pid, expected.windowId, expected.rect) || windows.size() != 1) {
    return deny(kWindowIdentityMismatch);
  }

  // 4. The accessibility window and its bounds.
  const platform::Element window = windows.front();
  if (str(platform, window, "AXRole") != "AXWindow" || !axBounds(platform, window, expected.rect)) {
    return deny(kAxWindowBoundsMismatch);
  }

  // 5. The button.
  const std::optional<platform::Element> button = resolve(platform, window, expected.path);
  if (!button || !fingerprint(platform, *button, expected.element)) return deny(kAxElementIdentityMismatch);

  // 6. The button's process.
  pid_t owner = 0;
  if (platform.getPid(*button, &owner) != platform::kAXErrorSuccess || owner != expected.pid) {
    return deny(kAxElementPidMismatch);
  }

  // 7. Everything again, straight before the press: the interface may have
  // changed while the checks above ran.
  const std::vector<platform::Element> freshWindows = arr(attr(platform, application, "AXWindows"));
  // The size is tested before front(). A new window with the same role and bounds still fails,
  // because the object itself is compared.
  if (platform.isTerminated(*running) || !cgMatch(platform, expected.pid, expected.windowId, expected.rect) ||
      freshWindows.size() != 1 || !(freshWindows.front() == window) || !axBounds(platform, window, expected.rect)) {
    return deny(kAxIdentityChanged);
  }
  const std::optional<platform::Element> again = resolve(platform, window, expected.path);
  // The path is walked afresh: a sibling inserted before the button would leave the old object's
  // fingerprint intact but lead the path elsewhere.
  if (!again || !(*again == *button) || !fingerprint(platform, *button, expected.element)) {
    return deny(kAxIdentityChanged);
  }

  // 8. Press.
  return pressReply(platform.performAction(*button, "AXPress"), expected.pid, expected.windowId);
}

}  // namespace vesk::safepress
