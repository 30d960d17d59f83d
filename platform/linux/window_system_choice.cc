#include "platform/linux/window_system_choice.h"

#include "platform/linux/x11/x11_window_system.h"

namespace vesk::platform {

std::unique_ptr<WindowSystem> chooseWindowSystem() { return std::make_unique<X11WindowSystem>(); }

}  // namespace vesk::platform
