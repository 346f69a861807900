#ifndef KELVOSTARTUP_H
#define KELVOSTARTUP_H

#include <QStringList>

class QApplication;

// Registers the compiled-in icons and texts; the library is static, so its
// resources are registered by name.
void registerKelvoResources();

// Everything the program does once its application object exists: English
// translation, resources, stack, command line, main window, event loop and
// tear-down. Returns the process exit code.
int runKelvo(QApplication& application, const QStringList& arguments);

#endif // KELVOSTARTUP_H
