// Copy: chooses between the English and the Russian form of a window text.
//
// Texts are literal pairs written where they are shown, English first; the
// window's language flag picks one. There is no catalogue and no fallback:
// the result is one of the two arguments, unchanged.
#ifndef VESK_SETUP_WINDOW_COPY_H_
#define VESK_SETUP_WINDOW_COPY_H_

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vesk::setup {

class Copy : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // `russian` when `flag` is true, otherwise `english`.
  Q_INVOKABLE static QString text(const QString& english, const QString& russian, bool flag);
};

}  // namespace vesk::setup

#endif  // VESK_SETUP_WINDOW_COPY_H_
