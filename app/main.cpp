#include "kelvostartup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    return runKelvo(application, QCoreApplication::arguments());
}
