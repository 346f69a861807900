#ifndef QVOSETTINGSFILEPROTECTION_H
#define QVOSETTINGSFILEPROTECTION_H

#include <QString>

class QvoSettingsModel;

// Keeps a settings file that holds the login password readable by its owner
// only (0600), as credential files are. Whoever writes the settings file
// makes one of these for the file before the storage engine writes it and
// calls finish() afterwards:
//
//     QvoSettingsFileProtection protection(*model, path);
//     protection.finish(engine->saveModel(model, path));
//
// Before the write an existing file is restricted, and a missing one is
// created empty with mode 0600, so the password is never in a file others can
// read, whether the engine writes in place or through a renamed temporary
// file (which takes over the mode of the file it replaces). Without a
// password nothing is touched.
class QvoSettingsFileProtection
{
public:
    QvoSettingsFileProtection(const QvoSettingsModel& model, const QString& path);

    // saved: the engine's result. Restricts the written file again; after a
    // failed write removes the empty file created beforehand. False when the
    // file holds the password but could not be made owner-only.
    bool finish(bool saved);

    bool holdsSecret() const { return m_bSecret; }

private:
    bool restrict() const;

    QString m_strPath;
    bool m_bSecret;
    bool m_bCreated = false;
};

#endif // QVOSETTINGSFILEPROTECTION_H
