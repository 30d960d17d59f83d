// Engine: the stateless operations of the setup engine, grouped in one
// namespace. See each header for its contract.
#ifndef VESK_SETUP_ENGINE_ENGINE_H_
#define VESK_SETUP_ENGINE_ENGINE_H_

#include "setup/engine/command_modes.h"
#include "setup/engine/install.h"
#include "setup/engine/install_result.h"
#include "setup/engine/preflight.h"
#include "setup/engine/run.h"

#endif  // VESK_SETUP_ENGINE_ENGINE_H_
