#include "kelvostartup.h"
#include "qvosavefile.h"
#include "qvostandarderror.h"

#include <QApplication>

#include <csignal>

int main(int argc, char* argv[])
{
    // Before anything opens a descriptor: a closed standard output is told
    // as such, never one of the program's own descriptors written instead.
    const QVariantList startingDescriptors = qvoTakeStartingDescriptors();
    // A reader of its output that goes (kelvo -o /dev/stdout | head) fails
    // that write, which is reported; the signal would end the run unsaved.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    qvoSetStartingDescriptors(startingDescriptors);
    // Qt's own warnings and the file functions' lines keep to the bound of
    // standard error and to the order of the program's lines.
    QvoStandardError::instance().takeMessages();
    return runKelvo(application, QCoreApplication::arguments());
}
