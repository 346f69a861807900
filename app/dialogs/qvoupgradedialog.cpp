/*
 * Runs a project upgrade from a dialog and shows its progress line by line. The work is done
 * inside sltStartClicked(), and status() processes pending events after each line so that the
 * window keeps painting. Those events can include a close request or Escape, so m_bCanClose makes
 * closeEvent() and reject() refuse until the run has ended.
 */
#include "qvoupgradedialog.h"

#include "qvodialogs.h"
#include "qvoprojectupgrade.h"
#include "ui_qvoupgradedialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>

QvoUpgradeDialog::QvoUpgradeDialog(const QString& projectFile, const QString& installedPath, QWidget* parent)
    : QDialog(parent)
    , m_strProjectFile(projectFile)
    , m_strInstalledPath(installedPath)
    , m_pUi(new Ui_UpgradeDialog)
{
    m_pUi->setupUi(this);
    initialize();
}

QvoUpgradeDialog::~QvoUpgradeDialog() = default;

void QvoUpgradeDialog::initialize()
{
    m_bCanClose = true;
    // With unique connections a second call of initialize() would not make one click run a slot
    // twice.
    connect(m_pUi->btnStart, &QPushButton::clicked, this, &QvoUpgradeDialog::sltStartClicked, Qt::UniqueConnection);
    connect(m_pUi->btnCancel, &QPushButton::clicked, this, &QvoUpgradeDialog::sltCancelClicked, Qt::UniqueConnection);
}

void QvoUpgradeDialog::closeEvent(QCloseEvent* event)
{
    if (m_bCanClose)
        event->accept();
    else
        event->ignore();
}

void QvoUpgradeDialog::reject()
{
    if (m_bCanClose)
        QDialog::reject();
}

void QvoUpgradeDialog::sltStartClicked()
{
    // After an upgrade the Start button reads "Close".
    if (!m_pUi->btnCancel->isEnabled()) {
        reject();
        return;
    }
    m_bCanClose = false;
    m_pUi->btnStart->setEnabled(false);
    // Cancel is not enabled again after the run, successful or not; that is how the next click on
    // Start is recognised as "Close".
    m_pUi->btnCancel->setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool updated = updateProject();
    QGuiApplication::restoreOverrideCursor();
    m_pUi->btnStart->setEnabled(true);
    m_pUi->btnStart->setText(QStringLiteral("Close"));
    m_bCanClose = true;
    if (!updated) {
        status(m_strFailure);
        QvoDialogs::warning(this, tr("Upgrade failed"), m_strFailure);
    }
}

void QvoUpgradeDialog::sltCancelClicked()
{
    reject();
}

void QvoUpgradeDialog::status(const QString& line)
{
    m_pUi->txtStatus->append(line);
    // The disabled buttons keep a click handled here from starting a second run inside the first.
    QCoreApplication::processEvents();
}

bool QvoUpgradeDialog::updateProject()
{
    m_bStarted = true;
    QvoProjectUpgrade upgrade(m_strProjectFile, m_strInstalledPath);
    const bool upgraded = upgrade.run([this](const QString& line) { status(line); });
    // The upgrade object ends with this method, so its failure text is kept for sltStartClicked()
    // to show.
    m_strFailure = upgrade.failure();
    return upgraded;
}
