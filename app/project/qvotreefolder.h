#ifndef QVOTREEFOLDER_H
#define QVOTREEFOLDER_H

#include "qvotreenode.h"

// A row without a data node: the "Test Cases" and "Profiles" folders of a
// unit in the conformance tree, and the profile categories.
class QvoTreeFolder : public QvoTreeNode
{
public:
    enum FolderType
    {
        TestCasesFolder = 0,
        ProfilesFolder = 1,
        CategoryFolder = 2
    };

    QvoTreeFolder(const QString& name, FolderType folderType, QvoCallbackInterface* callback, Qt::ItemFlags itemFlags);

    QIcon icon() const override;
    QString name() const override;
    void setName(const QString& name) override;
    virtual FolderType folderType() const;
    virtual void setFolderType(FolderType folderType);

    // The folder of the given type, or null for any other row.
    static const QvoTreeFolder* asFolder(const QvoTreeNode* row, FolderType folderType);

private:
    QString m_strName;
    FolderType m_folderType;
    mutable bool m_bIconLoaded = false;
    mutable QIcon m_icon;
};

#endif // QVOTREEFOLDER_H
