/*
 * Fills a list with installed default projects, derives the new project's directory and file from
 * the typed name and location, and hands the choice to the caller. The constructor builds the form
 * and calls initialize(), which loads the list and then connects the signals. An edit of the name
 * or location recomputes the derived fields, and sltAccept() reads the project file back from its
 * field instead of building it again. The caller's settings are written together, after the checks
 * have passed.
 */
#include "qvonewprojectdialog.h"

#include "qvoapplicationinterface.h"
#include "qvodialogs.h"
#include "qvoinstalledprojects.h"
#include "ui_qvonewprojectdialog.h"

#include <QPushButton>

QvoNewProjectDialog::QvoNewProjectDialog(_NewProjectSettings& settings, const QString& location, QWidget* parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_strLocation(location)
    , m_pUi(new Ui_CreateProjectDialog)
{
    m_pUi->setupUi(this);
    initialize();
}

QvoNewProjectDialog::~QvoNewProjectDialog() = default;

void QvoNewProjectDialog::initialize()
{
    // Server projects are added first, so the preselected index 0 is a server project whenever one
    // was found.
    loadProjects(QvoInstalledProjects::ServerProjects, QStringLiteral("Server "), QStringLiteral(" Project"), true);
    loadProjects(QvoInstalledProjects::ClientProjects, QStringLiteral("Client "), QStringLiteral(" Project"), false);
    m_pUi->cb_ProjectType->setCurrentIndex(m_pUi->cb_ProjectType->count() > 0 ? 0 : -1);

    QPushButton* ok = m_pUi->buttonBox->button(QDialogButtonBox::Ok);
    // OK stays disabled until sltDataChanged() has seen both a name and a location.
    ok->setEnabled(false);
    connect(m_pUi->btn_Browse, &QPushButton::clicked, this, &QvoNewProjectDialog::sltBrowseClicked);
    connect(m_pUi->lineEdit_Name, &QLineEdit::textChanged, this, &QvoNewProjectDialog::sltDataChanged);
    connect(m_pUi->lineEdit_Location, &QLineEdit::textChanged, this, &QvoNewProjectDialog::sltDataChanged);
    connect(ok, &QPushButton::clicked, this, &QvoNewProjectDialog::sltAccept);
}

void QvoNewProjectDialog::loadProjects(const QString& folder, const QString& prefix, const QString& suffix, bool isServer)
{
    for (const QFileInfo& entry : QvoInstalledProjects::projectFolders(folder)) {
        QString profile;
        if (!isWexProject(QDir(entry.absoluteFilePath()), profile))
            continue;
        // The item data holds flag, profile and folder in the order in which sltAccept() unpacks
        // them; change both places together.
        m_pUi->cb_ProjectType->addItem(prefix + profile + suffix,
                                       QVariantList{isServer, profile, entry.absoluteFilePath()});
    }
}

bool QvoNewProjectDialog::isWexProject(const QDir& dir, QString& profile)
{
    QString scriptVersion;
    return QvoInstalledProjects::readProjectInfo(dir, QStringLiteral("QvoNewProjectDialog::isWexProject"), profile,
                                                 scriptVersion);
}

bool QvoNewProjectDialog::validateNewProjectLocation(const QString& path)
{
    if (!QvoInstalledProjects::containsPath(path))
        return true;
    qvoLog(Error, tr("Destination for new project is in default project path: \"%1\"").arg(path),
           QStringLiteral("QvoNewProjectDialog::validateNewProjectLocation"));
    return false;
}

void QvoNewProjectDialog::sltBrowseClicked()
{
    const QString folder = QvoDialogs::getExistingDirectory(this, QString(), m_strLocation);
    // An empty result clears the location, which disables OK through sltDataChanged().
    m_pUi->lineEdit_Location->setText(folder.isEmpty() ? QString() : QDir::cleanPath(folder));
}

void QvoNewProjectDialog::sltDataChanged()
{
    const QString name = m_pUi->lineEdit_Name->text();
    const QString location = m_pUi->lineEdit_Location->text();
    m_pUi->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!name.isEmpty() && !location.isEmpty());
    m_pUi->lineEdit_Directory->setText(QStringLiteral("%1/%2").arg(location, name));
    // Location "/work" and name "demo" give "/work/demo/demo.zel.xml". One arg() call takes both
    // values, so a "%2" typed in the location is not replaced in turn.
    m_pUi->lineEdit_ProjectFile->setText(QStringLiteral("%1/%2/%2.zel.xml").arg(location, name));
}

// Runs after the button box has accepted the dialog: the result set here is
// the one that counts.
void QvoNewProjectDialog::sltAccept()
{
    // Location "/work/" yields "/work//demo/demo.zel.xml"; cleaning drops the doubled slash and
    // resolves ".." before the path is checked and stored.
    const QString projectFile = QDir::cleanPath(m_pUi->lineEdit_ProjectFile->text());
    m_pUi->lineEdit_ProjectFile->setText(projectFile);
    if (!validateNewProjectLocation(projectFile)) {
        reject();
        return;
    }
    const QVariant data = m_pUi->cb_ProjectType->currentData(Qt::UserRole);
    const QVariantList values = data.toList();
    // With no project listed the index is -1 and the data an invalid QVariant, so the dialog is
    // rejected here and the settings stay untouched.
    if (data.type() != QVariant::List || values.size() != 3) {
        qvoLog(Error, tr("User data has unexpected type"), QStringLiteral("QvoNewProjectDialog::sltAccept()"));
        reject();
        return;
    }
    m_settings.isServer = values.at(0).toBool();
    m_settings.projectProfile = values.at(1).toString();
    m_settings.defaultProjectDir = values.at(2).toString();
    m_settings.projectFile = projectFile;
    accept();
}
