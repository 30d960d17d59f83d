/*
 * Decides whether an accepted press has really clicked, by polling the element's states through
 * the caller's callbacks until it is no longer held down.
 */
#include "platform/linux/atspi/atspi_press_settle.h"

#include <cctype>

#include "platform/linux/atspi/atspi_protocol.h"

namespace vesk::platform::atspi {
namespace {

bool hasBit(std::uint64_t states, int state) { return ((states >> state) & 1u) != 0; }

}  // namespace

bool clicksAfterReply(std::string_view toolkitName) {
  // The exact length keeps out longer names such as "Qtk".
  if (toolkitName.size() != 2) return false;
  return std::tolower(static_cast<unsigned char>(toolkitName[0])) == 'q' &&
         std::tolower(static_cast<unsigned char>(toolkitName[1])) == 't';
}

AXError awaitRelease(const std::function<PressLook()>& look, const std::function<void()>& pause, int looks) {
  for (int i = 0; i < looks; ++i) {
    // Pausing only between looks means 100 looks at 15 ms wait 1485 ms at most, besides the looks
    // themselves.
    if (i > 0) pause();
    const PressLook seen = look();
    if (seen.error != kAXErrorSuccess) return seen.error;
    // A defunct object answers with its last states: it will never click.
    if (hasBit(seen.states, kStateDefunct)) return kAXErrorInvalidUIElement;
    // This must follow the defunct check, or a vanished button with PRESSED clear would count as
    // released.
    if (!hasBit(seen.states, kStatePressed)) return kAXErrorSuccess;
  }
  return kAXErrorCannotComplete;
}

AXError settledPress(AXError released) {
  return released == kAXErrorSuccess ? kAXErrorSuccess : kAXErrorCannotComplete;
}

}  // namespace vesk::platform::atspi
