#include "kelvostartup.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A test main for widgets and models: offscreen (also when test discovery runs
// the program without the test environment), the program's resources
// registered, and a settings folder of the process's own, so that each test,
// run in its own process, starts as a first start.
int main(int argc, char** argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    registerKelvoResources();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
