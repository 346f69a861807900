/*
 * The constructor runs before the write and finish() after it, sharing m_bCreated and the password
 * answer taken from the model at the start, so a later change to the model does not alter it.
 */
#include "qvosettingsfileprotection.h"

#include "qvosettingsmodel.h"
#include "qvouserfile.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

QvoSettingsFileProtection::QvoSettingsFileProtection(const QvoSettingsModel& model, const QString& path)
    : m_strPath(path)
    , m_bSecret(model.holdsSecret())
{
    if (!m_bSecret || path.isEmpty())
        return;
    if (QFileInfo::exists(path))
    {
        restrict();
        return;
    }
    // Created exclusively with the final mode: no moment where it is wider.
    QFile file;
    m_bCreated = qvoOpenRegularFile(path, file, QIODevice::WriteOnly | QIODevice::NewOnly, nullptr, 0600);
}

bool QvoSettingsFileProtection::restrict() const
{
    return QFile::setPermissions(m_strPath, QFile::ReadOwner | QFile::WriteOwner);
}

bool QvoSettingsFileProtection::finish(bool saved)
{
    if (!m_bSecret || m_strPath.isEmpty())
        return true;
    // Only a file made here and still empty is removed. One that existed before, or was partly
    // written, stays and is restricted below.
    if (!saved && m_bCreated && QFileInfo(m_strPath).size() == 0)
    {
        QFile::remove(m_strPath);
        return true;
    }
    return !QFileInfo::exists(m_strPath) || restrict();
}
