// A bounded poll: the way every wait on another application or on the
// window manager is written, so that no wait can hang a tool.
#ifndef VESK_PLATFORM_LINUX_WINDOWS_POLL_H_
#define VESK_PLATFORM_LINUX_WINDOWS_POLL_H_

#include <functional>

namespace vesk::platform {

// Calls `done` every `stepSeconds` until it returns true or `timeoutSeconds`
// have passed; returns its last answer. `done` is asked at least once, and
// once more at the deadline.
bool pollUntil(const std::function<bool()>& done, double timeoutSeconds, double stepSeconds = 0.01);

// Sleeps for `seconds` (nothing for a value that is not a positive finite
// number), resuming after signals.
void pauseFor(double seconds);

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_WINDOWS_POLL_H_
