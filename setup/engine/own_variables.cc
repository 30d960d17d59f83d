/*
 * Checks, sets and records a variable under a single mutex, so two threads that set the same name
 * through here cannot both find it absent.
 */
#include "setup/engine/own_variables.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace vesk::setup::Engine {
namespace {

std::mutex& recordLock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::string>& record() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

bool setOwnVariable(const std::string& name, const std::string& value) {
  const std::lock_guard<std::mutex> guard(recordLock());
  if (std::getenv(name.c_str()) != nullptr) return false;
  if (::setenv(name.c_str(), value.c_str(), 1) != 0) return false;
  // The name may be listed already if the variable was unset since; it then keeps its first place.
  if (std::find(record().begin(), record().end(), name) == record().end()) record().push_back(name);
  return true;
}

std::vector<std::string> ownVariables() {
  const std::lock_guard<std::mutex> guard(recordLock());
  return record();
}

}  // namespace vesk::setup::Engine
