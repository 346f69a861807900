#include "kelvostartup.h"

#include <QApplication>

#include <csignal>

int main(int argc, char* argv[])
{
    // A reader of its output that goes (kelvo -o /dev/stdout | head) fails
    // that write, which is reported; the signal would end the run unsaved.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication application(argc, argv);
    return runKelvo(application, QCoreApplication::arguments());
}
