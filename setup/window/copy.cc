/*
 * Holds the one-line choice between a text's two language forms.
 */
#include "setup/window/copy.h"

namespace vesk::setup {

QString Copy::text(const QString& english, const QString& russian, bool flag) { return flag ? russian : english; }

}  // namespace vesk::setup
