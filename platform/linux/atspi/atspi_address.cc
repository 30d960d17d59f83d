/*
 * Splits an address list at its semicolons and keeps, unaltered, the entries whose method, the
 * text before the first colon, is permitted for the given use.
 */
#include "platform/linux/atspi/atspi_address.h"

#include <array>

namespace vesk::platform::atspi {
namespace {

// Lists what is permitted, so an unfamiliar method is refused; the match is exact and
// case-sensitive.
bool allowed(std::string_view method, AddressOf use) {
  if (method == "unix") return true;
  if (use == AddressOf::kPeer) return false;
  return method == "tcp" || method == "nonce-tcp";
}

}  // namespace

std::string socketEntries(std::string_view address, AddressOf use) {
  std::string kept;
  // Values escape ';' as "%3b", so every ';' separates entries.
  while (!address.empty()) {
    const size_t end = address.find(';');
    const std::string_view entry = address.substr(0, end);
    // After a trailing ';' this yields an empty view, which ends the loop.
    address = end == std::string_view::npos ? std::string_view() : address.substr(end + 1);
    const size_t colon = entry.find(':');
    if (colon == std::string_view::npos || !allowed(entry.substr(0, colon), use)) continue;
    if (!kept.empty()) kept += ';';
    kept += entry;
  }
  return kept;
}

}  // namespace vesk::platform::atspi
