// The guarded press itself: prove the expected identity against the live
// interface, prove it once more at once, then press.
//
// The chain, first failure decides:
//   1. a live application has the pid               APP_PID_NOT_FOUND
//   2. it answers to the name (toolcore::answersToName,
//      the rule uiscout finds applications by)     APP_NAME_PID_MISMATCH
//   3. exactly one window, the expected one, both in the window list and
//      in AXWindows                                  WINDOW_IDENTITY_MISMATCH
//   4. that window is an AXWindow with the bounds    AX_WINDOW_BOUNDS_MISMATCH
//   5. the path reaches a button with the
//      expected fingerprint                          AX_ELEMENT_IDENTITY_MISMATCH
//   6. the button belongs to the pid                 AX_ELEMENT_PID_MISMATCH
//   7. with no pause: the application is still the same process, the window
//      list, AXWindows, the window object and its bounds, the path's target
//      object and its fingerprint are all unchanged AX_IDENTITY_CHANGED
//   8. AXPress on the button of step 5; its result is the reply.
// Nothing in the target is changed before step 8.
#ifndef VESK_SAFEPRESS_VERIFY_H_
#define VESK_SAFEPRESS_VERIFY_H_

#include "platform/platform.h"
#include "safepress/identity.h"
#include "safepress/reply.h"

namespace vesk::safepress {

ToolReply verifyAndPress(platform::Platform& platform, const ExpectedIdentity& expected);

}  // namespace vesk::safepress

#endif  // VESK_SAFEPRESS_VERIFY_H_
