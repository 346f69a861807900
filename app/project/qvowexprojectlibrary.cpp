// The library operations: scripts and folders below the project's "library"
// folder and the library tree change together, so that the tree, which is
// never rebuilt from the directory, keeps mirroring it.
#include "qvowexproject.h"

#include "qvodialogs.h"
#include "qvoglobals.h"
#include "qvolibmodel.h"
#include "qvoopendocuments.h"
#include "qvoremovedirectory.h"
#include "qvoscriptlibdialog.h"
#include "qvouserfile.h"

#include <QDir>
#include <QFile>

namespace
{
// The names of a folder's children of one type, or of all types (-1).
QStringList childNames(const QvoLibNode* folder, int type, const QString& except = QString())
{
    QStringList names;
    for (const QvoLibNode* child : folder->children()) {
        if ((type < 0 || child->type() == type) && child->name() != except)
            names << child->name();
    }
    return names;
}

// New scripts and folders go into the folder of the index: a folder node
// itself, the root for an invalid index, and for a script the folder that
// holds it, so that tree and disk stay alike.
// The folder node and its index (invalid for the root); null for an index of another model.
const QvoLibNode* targetFolder(const QvoLibModel* model, const QModelIndex& index, QModelIndex& folderIndex)
{
    const QvoLibNode* node = model->nodeFromIndex(index);
    folderIndex = node && node->type() == QvoLibNode::Script ? index.parent() : index.sibling(index.row(), 0);
    return folderIndex.isValid() ? model->nodeFromIndex(folderIndex) : model->rootNode();
}
} // namespace

QString QvoWexProject::libraryPath() const
{
    return QDir::cleanPath(m_dirProject.absoluteFilePath(g_strLibraryFolder));
}

void QvoWexProject::addNewLibScript(const QModelIndex& index)
{
    QModelIndex parent;
    const QvoLibNode* folder = targetFolder(m_pLibModel, index, parent);
    QvoScriptLibDialogData data;
    if (!folder || !runScriptDialog(data, childNames(folder, QvoLibNode::Script), libraryPath() + folder->getPath(), false))
        return;

    // Opened for reading and writing: a missing file is created, the
    // content of one already there is kept.
    const QString path = data.location + QLatin1Char('/') + data.name;
    QFile file;
    QString reason;
    if (!qvoOpenRegularFile(path, file, QIODevice::ReadWrite | QIODevice::Text, &reason)) {
        QvoDialogs::warning(nullptr, tr("Error creating file"),
                            tr("Can't create file ") + path + QLatin1Char('\n') + reason);
        return;
    }
    file.close();
    m_pLibModel->addScript(parent, data.name, data.description);
}

void QvoWexProject::addLibFolder(const QModelIndex& index)
{
    QModelIndex parent;
    const QvoLibNode* folder = targetFolder(m_pLibModel, index, parent);
    QvoScriptLibDialogData data;
    if (!folder || !runScriptDialog(data, childNames(folder, QvoLibNode::Folder), libraryPath() + folder->getPath(), true))
        return;

    if (!QDir(data.location).mkpath(data.name)) {
        QvoDialogs::warning(nullptr, tr("Error creating folder"),
                            tr("Can't create folder \"%1\" at location \"%2\".").arg(data.name, data.location));
        return;
    }
    m_pLibModel->addFolder(parent, data.name, data.description);
}

void QvoWexProject::editLibScriptProperties(const QModelIndex& index)
{
    QvoLibNode* node = m_pLibModel->nodeFromIndex(index);
    if (!node || node->type() != QvoLibNode::Script || !node->parent())
        return;
    QvoScriptLibDialogData data;
    data.name = node->name();
    if (data.name.endsWith(QLatin1String(".js")))
        data.name.chop(3);
    data.description = node->description();
    if (!runScriptDialog(data, childNames(node->parent(), -1, node->name()),
                         QDir::cleanPath(libraryPath() + QLatin1Char('/') + node->getPath()), false))
        return;

    // Through the model, which marks itself modified and tells the views.
    const QModelIndex nameIndex = index.sibling(index.row(), 0);
    if (data.description != node->description())
        m_pLibModel->setData(index.sibling(index.row(), 1), data.description);
    const QString oldPath = data.location + QLatin1Char('/') + node->name();
    const QString newPath = data.location + QLatin1Char('/') + data.name;
    if (newPath == oldPath)
        return;
    if (!renameScriptFile(oldPath, newPath, tr("RenameLibraryScript() - can't rename file")))
        return;
    m_pLibModel->setData(nameIndex, data.name);
}

void QvoWexProject::deleteLibNode(const QModelIndex& index)
{
    const QvoLibNode* node = m_pLibModel->nodeFromIndex(index);
    if (!node)
        return;
    const QString folder = QDir::cleanPath(libraryPath() + node->getPath());
    const bool script = node->type() == QvoLibNode::Script;
    const QString target = script ? QDir::cleanPath(folder + QLatin1Char('/') + node->name()) : folder;
    const QString question = script ? tr("Do you really want to delete the script?\n")
                                    : tr("Do you really want to delete the folder and all of it's content?\n");
    if (QvoDialogs::question(nullptr, script ? tr("Delete Script") : tr("Delete Folder"),
                             question + target + qvoUnsavedDocumentsNote({target}), QMessageBox::Yes | QMessageBox::Cancel)
        != QMessageBox::Yes)
        return;
    // No tab may write a deleted script back.
    qvoCloseDocuments({target});
    QString blocked;
    if (script) {
        if (QFile::exists(target) && !QFile::remove(target))
            blocked = target;
    } else {
        QDir dir(folder);
        qvoRemoveDirectory(dir, &blocked);
    }
    if (!blocked.isEmpty())
        QvoDialogs::warning(nullptr, tr("Error deleting"), tr("\"%1\" could not be deleted.").arg(blocked));
    m_pLibModel->deleteNode(index);
}

bool QvoWexProject::sortCurrentLibraryFolder(const QModelIndex& index)
{
    return m_pLibModel->sortFolder(index);
}

void QvoWexProject::addExistingLibScript(const QModelIndex&)
{
    QvoDialogs::information(nullptr, tr("ToDo."), tr("Not implemented jet."));
}
