/*
 * Rows that carry their own name and type because they have no data node to ask. With that node
 * null, a check state set on such a row stays in the row.
 */
#include "qvotreefolder.h"

QvoTreeFolder::QvoTreeFolder(const QString& name, FolderType folderType, QvoCallbackInterface* callback, Qt::ItemFlags itemFlags)
    : QvoTreeNode(nullptr, callback, itemFlags, 0)
    , m_strName(name)
    , m_folderType(folderType)
{
}

QIcon QvoTreeFolder::icon() const
{
    // Loaded once per folder: views ask again whenever a row changes.
    if (!m_bIconLoaded) {
        // The members are mutable so that this const getter can fill them on first use.
        m_icon = QIcon(QStringLiteral(":/images/folder.png"));
        m_bIconLoaded = true;
    }
    return m_icon;
}

QString QvoTreeFolder::name() const
{
    return m_strName;
}

void QvoTreeFolder::setName(const QString& name)
{
    m_strName = name;
}

QvoTreeFolder::FolderType QvoTreeFolder::folderType() const
{
    return m_folderType;
}

void QvoTreeFolder::setFolderType(FolderType folderType)
{
    m_folderType = folderType;
}

const QvoTreeFolder* QvoTreeFolder::asFolder(const QvoTreeNode* row, FolderType folderType)
{
    // The cast gives null for a null row as well as for a row of another class.
    const auto* folder = dynamic_cast<const QvoTreeFolder*>(row);
    return folder && folder->folderType() == folderType ? folder : nullptr;
}
