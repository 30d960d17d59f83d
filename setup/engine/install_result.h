// InstallResult: the outcome of the payload check and of an install.
// A plain value, built whole and never changed.
#ifndef VESK_SETUP_ENGINE_INSTALL_RESULT_H_
#define VESK_SETUP_ENGINE_INSTALL_RESULT_H_

#include <string>

namespace vesk::setup {

struct InstallResult {
  bool success = false;
  std::string message;

  friend bool operator==(const InstallResult&, const InstallResult&) = default;
};

}  // namespace vesk::setup

#endif  // VESK_SETUP_ENGINE_INSTALL_RESULT_H_
