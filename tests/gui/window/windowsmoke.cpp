// Shows the real main window on an X display, saves a screenshot of it and
// closes it: run under xvfb-run by the test suite.
#include "eventwait.h"
#include "kelvostartup.h"
#include "qvomainwindow.h"
#include "qvooutputmodel.h"
#include "qvooutputwidget.h"
#include "qvologmodel.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// Each stage gates the next: the window must be exposed, then the error entry and the error line,
// sent last, must appear in the last rows of the log and output models, and only then is the
// screen grabbed and written as a PNG. The exit code is 2 for a wrong argument count, 1 with a
// message on standard error when a stage fails, and 0 once the picture is saved.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <screenshot.png>\n", argv[0]);
        return 2;
    }
    QTemporaryDir config;
    // Set before the first QSettings is made, so that the value written below lands in the
    // temporary directory and not in the user's own configuration.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication application(argc, argv);
    registerKelvoResources();
    const QString screenshot = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    // The startup wizard would wait for an answer over the window.
    QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Brennic"),
              QStringLiteral("OPC Unified Architecture Kelvo"))
        .setValue(QStringLiteral("MainWindow/ShowStartupDialog"), false);

    auto* window = new QvoMainWindow(ApplicationCfg(), ProjectInfo(), nullptr);
    window->setWindowState(Qt::WindowNoState);
    window->resize(1200, 760);
    window->show();
    if (!QTest::qWaitForWindowExposed(window, 30000)) {
        std::fprintf(stderr, "the main window was never exposed\n");
        return 1;
    }
    window->log(Info, QStringLiteral("main window shown"), QStringLiteral("windowsmoke"));
    window->log(Warning, QStringLiteral("a warning entry"), QStringLiteral("windowsmoke"));
    window->log(Error, QStringLiteral("an error entry"), QStringLiteral("windowsmoke"));
    window->output(QStringLiteral("a script output line"), QvoOutputWidget::Normal);
    window->output(QStringLiteral("a warning line"), QvoOutputWidget::Warning);
    window->output(QStringLiteral("an error line"), QvoOutputWidget::Error);
    // The views move their entries in by timer: the picture waits for them.
    const auto lastRow = [](const QAbstractItemModel* model, int column) {
        // An empty model gives a null string, so the wait goes on instead of asking for row -1;
        // with three rows, row 2 is read.
        const int rows = model->rowCount();
        return rows > 0 ? model->index(rows - 1, column).data().toString() : QString();
    };
    const bool shown = kelvo::waitTurningEvents([&] {
        return lastRow(window->logModel(), 2).endsWith(QLatin1String("an error entry")) &&
               lastRow(window->outputWidget()->model(), 0) == QLatin1String("an error line");
    });
    if (!shown) {
        std::fprintf(stderr, "the entries never reached the Trace and Output views\n");
        return 1;
    }

    const QPixmap picture = window->screen()->grabWindow(window->winId());
    QDir().mkpath(QFileInfo(screenshot).absolutePath());
    // The window was sized to 1200, so a grab narrower than 400 counts as failed. The save needs
    // the directory made just above.
    if (picture.isNull() || picture.width() < 400 || !picture.save(screenshot, "PNG")) {
        std::fprintf(stderr, "no screenshot saved to %s\n", qPrintable(screenshot));
        return 1;
    }
    std::printf("screenshot: %s (%dx%d)\n", qPrintable(screenshot), picture.width(), picture.height());

    window->close();
    // The window has no parent to delete it, and a widget must not outlive the QApplication on the
    // stack.
    delete window;
    return 0;
}
