/*
 * Waits in short sleeps measured against a steady clock, so setting the wall clock neither
 * shortens nor lengthens a wait.
 */
#include "platform/linux/windows/poll.h"

#include <time.h>

#include <chrono>
#include <cmath>

namespace vesk::platform {

void pauseFor(double seconds) {
  // The negated comparison also catches NaN, for which `seconds <= 0` would be false.
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  timespec ts;
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
  // An interrupted nanosleep writes the time left into `ts`, so the next turn sleeps only the
  // remainder.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

bool pollUntil(const std::function<bool()>& done, double timeoutSeconds, double stepSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (true) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pauseFor(stepSeconds);
  }
}

}  // namespace vesk::platform
