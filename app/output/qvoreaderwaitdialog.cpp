/*
 * Polls every 100 ms how much the programs reading the window's output have still to take, and
 * shows it until the wait ends. An empty list ends it as accepted; the button, or the signal watch
 * once its time is over, runs the give-up callback and ends it as rejected.
 */
#include "qvoreaderwaitdialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

QvoReaderWaitDialog::QvoReaderWaitDialog(Waits waits, std::function<void()> giveUp, QWidget* parent)
    : QDialog(parent)
    , m_waits(std::move(waits))
    , m_giveUp(std::move(giveUp))
    , m_pText(new QLabel(this))
    , m_pGiveUp(new QPushButton(tr("Give up"), this))
    , m_pTimer(new QTimer(this))
{
    setWindowTitle(tr("Waiting for a reader"));
    m_pText->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_pGiveUp, QDialogButtonBox::RejectRole);
    connect(m_pGiveUp, &QPushButton::clicked, this, &QvoReaderWaitDialog::sltGiveUp);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pText);
    layout->addWidget(buttons);
    connect(m_pTimer, &QTimer::timeout, this, &QvoReaderWaitDialog::sltLookAgain);
    m_pTimer->start(100);
    // Fills in the text at once instead of at the first tick; the waits callback must therefore be
    // callable during construction.
    sltLookAgain();
}

QString QvoReaderWaitDialog::text() const
{
    return m_pText->text();
}

void QvoReaderWaitDialog::reject() {}

void QvoReaderWaitDialog::sltGiveUp()
{
    m_pTimer->stop();
    m_giveUp();
    // The base version by name: this class's own reject() does nothing, so the dialog would stay
    // open.
    QDialog::reject();
}

void QvoReaderWaitDialog::sltLookAgain()
{
    const QList<QvoReaderWaitInfo> waits = m_waits();
    if (waits.isEmpty()) {
        m_pTimer->stop();
        // Also when it ends before the dialog is shown: accepted from the
        // event loop of its exec.
        QMetaObject::invokeMethod(this, &QDialog::accept, Qt::QueuedConnection);
        return;
    }
    qint64 left = 0;
    for (const QvoReaderWaitInfo& wait : waits)
        left += wait.left;
    // No sum of byte counts equals the initial -1, so the first look counts as movement too.
    if (left != m_left)
        m_signal.moved();
    m_left = left;
    if (m_signal.ended()) {
        m_pTimer->stop();
        // As the accept: from the event loop of its exec.
        QMetaObject::invokeMethod(this, &QvoReaderWaitDialog::sltGiveUp, Qt::QueuedConnection);
        return;
    }
    QStringList lines;
    // Rounded up, so that a remainder never shows as 0 KB: 1 byte gives 1024 / 1024 = 1, 1025
    // bytes give 2.
    for (const QvoReaderWaitInfo& wait : waits)
        lines << tr("Waiting for the program reading \"%1\" (%2 KB left).")
                     .arg(QDir::toNativeSeparators(wait.name))
                     .arg((wait.left + 1023) / 1024);
    lines << tr("Give up to close now: what is left is not written.");
    m_pText->setText(lines.join(QLatin1Char('\n')));
}
