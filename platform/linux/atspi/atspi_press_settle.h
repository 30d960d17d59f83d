// When a press has happened, for toolkits that carry a press out after
// they have answered it.
//
// Qt's press is an animated click: DoAction shows the button held down
// (PRESSED) and answers at once, and the click fires about 100 ms later,
// when the button comes up again. A second press inside that time starts
// the animation over (two accepted presses, one click), and a button
// destroyed inside it never clicks. So a press of such a toolkit counts
// only once the element has been seen up again, and it is sent only once
// an earlier click on the element has come up.
//
// Contract:
//   * awaitRelease looks at the element at most `looks` times, pausing
//     between looks: kAXErrorSuccess as soon as a look shows it present and
//     not held down; the look's own error as soon as a look fails (the
//     element is gone, or its application does not answer);
//     kAXErrorCannotComplete when it is still held down after the last look.
//   * settledPress is the result of a press whose DoAction was accepted,
//     from what awaitRelease saw afterwards: only a release seen on the
//     element proves the click; anything else is kAXErrorCannotComplete.
//   * clicksAfterReply: the toolkits whose press works this way (Qt 5 and
//     Qt 6, which name themselves "Qt"). GTK clicks inside DoAction.
//
// Pure functions; the looks and pauses are the caller's.
#ifndef VESK_PLATFORM_LINUX_ATSPI_ATSPI_PRESS_SETTLE_H_
#define VESK_PLATFORM_LINUX_ATSPI_ATSPI_PRESS_SETTLE_H_

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/platform.h"

namespace vesk::platform::atspi {

// Qt's click fires 100 ms after the press; on a loaded machine its event
// loop may be late by far more.
inline constexpr int kReleaseLooks = 100;
inline constexpr int kReleasePauseMicros = 15000;

struct PressLook {
  AXError error = kAXErrorSuccess;
  std::uint64_t states = 0;
};

bool clicksAfterReply(std::string_view toolkitName);

AXError awaitRelease(const std::function<PressLook()>& look, const std::function<void()>& pause, int looks);

AXError settledPress(AXError released);

}  // namespace vesk::platform::atspi

#endif  // VESK_PLATFORM_LINUX_ATSPI_ATSPI_PRESS_SETTLE_H_
