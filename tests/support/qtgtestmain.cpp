#include "kelvostartup.h"
#include "qvodialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// Nobody answers a dialog in a test: one that a test does not answer itself
// (a window's startup wizard after half a second of events) is cancelled
// instead of waiting for input forever.
class CancellingResponder : public QvoDialogResponder
{
public:
    QString fileName(FileRequest, const QString&, const QString&, const QString&) override { return QString(); }
    QMessageBox::StandardButton message(QMessageBox::Icon, const QString&, const QString&, QMessageBox::StandardButtons,
                                        QMessageBox::StandardButton) override
    {
        return QMessageBox::Cancel;
    }
    int exec(QDialog*) override { return QDialog::Rejected; }
};

// Empties the settings folder before each test: one process may run many.
class FreshSettings : public ::testing::EmptyTestEventListener
{
public:
    explicit FreshSettings(const QString& folder)
        : m_folder(folder)
    {
    }
    void OnTestStart(const ::testing::TestInfo&) override
    {
        QDir dir(m_folder);
        dir.removeRecursively();
        dir.mkpath(QStringLiteral("."));
    }

private:
    QString m_folder;
};
} // namespace

// A test main for widgets and models: offscreen (also when test discovery runs
// the program without the test environment), the program's resources
// registered, and a settings folder of the process's own, emptied before
// each test, so that each test starts as a first start.
int main(int argc, char** argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    registerKelvoResources();
    CancellingResponder responder;
    QvoDialogs::setResponder(&responder);
    ::testing::InitGoogleTest(&argc, argv);
    // gtest owns and deletes the listener.
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings(config.path()));
    const int result = RUN_ALL_TESTS();
    QvoDialogs::setResponder(nullptr);
    return result;
}
