#include "setup/window/run_window.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QString>

#include <cstdio>

#include "setup/engine/own_variables.h"
#include "setup/window/accessible_item.h"
#include "setup/window/bundled_fonts.h"
#include "setup/window/setup_window_factory.h"

namespace vesk::setup {

int runWindow(int argc, char** argv) {
  // Other programs read and drive the window through the accessibility bus;
  // Qt would otherwise only join it while a screen reader is running.
  // The variable is set for this process only: the installer is handed the
  // environment of the launch.
  Engine::setOwnVariable("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  // One fixed window of flat shapes and text: the software scene graph draws
  // it without loading the OpenGL driver, whose libraries and threads were
  // about two thirds of the resident memory (146 MB against 53 MB at rest;
  // docs/performance.md). An explicit QT_QUICK_BACKEND wins.
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  }
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("VESKSetup"));
  // The end is decided by allReleased(): the last window may close while its
  // install still runs.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  loadBundledFonts(bundledFontDir());
  installAccessibleItems();

  SetupWindowFactory factory;
  QObject::connect(&factory, &SetupWindowFactory::allReleased, &app, &QCoreApplication::quit);
  if (factory.openWindow() == nullptr) {
    for (const QString& error : factory.errors()) std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  const int status = QGuiApplication::exec();
  factory.closeAll();
  factory.waitUntilReleased();
  return status;
}

}  // namespace vesk::setup
