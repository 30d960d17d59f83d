// Which window system a tool speaks to, chosen once when the platform is
// made. The one place that knows every implementation of WindowSystem.
#ifndef VESK_PLATFORM_LINUX_WINDOW_SYSTEM_CHOICE_H_
#define VESK_PLATFORM_LINUX_WINDOW_SYSTEM_CHOICE_H_

#include <memory>

#include "platform/linux/windows/window_system.h"

namespace vesk::platform {

// The X11 display named in DISPLAY, connected to on first use; a desktop
// without one gets a window system that is not available() and lists
// nothing.
std::unique_ptr<WindowSystem> chooseWindowSystem();

}  // namespace vesk::platform

#endif  // VESK_PLATFORM_LINUX_WINDOW_SYSTEM_CHOICE_H_
