// SetupState as the QML type Vesk.Setup/SetupState. The state library stays
// free of QtQml; this declaration lends the class its QML name so that the
// window's properties holding it are typed and their reads can be checked.
// Windows only receive a state from C++: QML cannot create one.
#ifndef VESK_SETUP_WINDOW_SETUP_STATE_TYPE_H_
#define VESK_SETUP_WINDOW_SETUP_STATE_TYPE_H_

#include <QObject>
#include <QtQml/qqml.h>

#include "setup/state/setup_state.h"

namespace vesk::setup {

struct SetupStateType {
  Q_GADGET
  QML_FOREIGN(vesk::setup::SetupState)
  QML_NAMED_ELEMENT(SetupState)
  QML_UNCREATABLE("A setup window receives its state from the window factory.")
};

}  // namespace vesk::setup

#endif  // VESK_SETUP_WINDOW_SETUP_STATE_TYPE_H_
