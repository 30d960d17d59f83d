// Rules that differ between toolkits, decided from what the application
// says of itself (org.a11y.atspi.Application ToolkitName and Version) or
// from what every toolkit agrees on.
//
// Pure functions.
#ifndef VESK_PLATFORM_LINUX_ATSPI_ATSPI_TOOLKIT_H_
#define VESK_PLATFORM_LINUX_ATSPI_ATSPI_TOOLKIT_H_

#include <cstdint>
#include <string_view>

namespace vesk::platform::atspi {

// GTK 4 reports positions relative to its window (it cannot know where the
// window is on the screen): its windows' extents start at (0,0).
bool isWindowRelativeToolkit(std::string_view toolkitName, std::string_view version);

// GTK 4 answers Text.GetText(0, -1) ("up to the end") with "" for labels
// and entries, which clamp the end to [0, length], and takes an end past
// the text as the text's end: the whole text comes in one call when the
// end is the largest there is.
bool needsExplicitTextEnd(std::string_view toolkitName, std::string_view version);

// GTK 4 lists only the actions that are enabled now (GetActions, NActions)
// but numbers GetName, GetLocalizedName and DoAction over all of them: an
// entry with a secondary icon and no primary one lists "Activate" and
// "Activate secondary icon", and index 1 is the disabled primary icon.
bool hidesDisabledActions(std::string_view toolkitName, std::string_view version);

// GTK 4 (4.8) sets VISIBLE on what is visible but never SHOWING: it cannot
// tell whether the user sees an element from its states.
bool reportsShowing(std::string_view toolkitName, std::string_view version);

// Enabled: the ENABLED or the SENSITIVE state. GTK 4 sets SENSITIVE alone on
// enabled widgets; GTK 3, Qt, Gecko and LibreOffice set both or neither.
bool isEnabledState(std::uint64_t states);

}  // namespace vesk::platform::atspi

#endif  // VESK_PLATFORM_LINUX_ATSPI_ATSPI_TOOLKIT_H_
