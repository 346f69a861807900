// The settings dialog's context menus: adding, deleting and describing
// folders and settings, and the two debug operations on a node's flags and
// value type.
#include "qvosettingsdialog.h"

#include "qvodialogs.h"
#include "qvosetdescriptiondialog.h"
#include "qvosettingsdetailsproxymodel.h"
#include "qvosettingsnode.h"
#include "qvosettingstreeproxymodel.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <QMetaEnum>

#include <climits>

// Holds untranslated source strings, as addNode() passes them through tr() each time it runs.
// warningText needs a %1, which receives the refused name.
struct QvoSettingsDialog::NewNodeTexts
{
    const char* title;
    const char* label;
    const char* warningTitle;
    const char* warningText;
    int flags;
    QvoSettingsNode::NodeType type;
};

namespace
{
// The cast is unchecked, so the index must come from a model that keeps a node pointer as its
// internal pointer, as both views' models are expected to. An invalid index gives null, which
// callers test for.
QvoSettingsNode* nodeOf(const QModelIndex& index)
{
    return index.isValid() ? static_cast<QvoSettingsNode*>(index.internalPointer()) : nullptr;
}
} // namespace

// Builds the menu from the flags of the node under the mouse. A folder made by sltAddFolder() gets
// the two add actions, a separator, the delete action, a separator and the two debug actions; a
// node without flags gets the debug actions alone. A click beside the rows opens no menu.
void QvoSettingsDialog::showMenu(QAbstractItemView* view, const QPoint& pos, bool onDetails)
{
    const QModelIndex index = view->indexAt(pos);
    QvoSettingsNode* node = nodeOf(index);
    if (!node || !m_pSettingsModel)
        return;
    // The actions' slots find their node through the view's current index, so the clicked row has
    // to become current before the menu runs.
    view->setCurrentIndex(index);

    QMenu menu;
    const int flags = node->m_iFlags;
    if (onDetails && (flags & QvoSettingsNode::NodeDescriptionIsEditable))
        menu.addAction(m_pActSetDescription);
    if (!onDetails && (flags & QvoSettingsNode::NodeCanAddChildren))
        menu.addActions({m_pActAddFolder, m_pActAddSetting});
    if (flags & QvoSettingsNode::NodeIsDeletable)
    {
        // Without this test the menu would begin with a separator when neither group above added
        // an action.
        if (!menu.isEmpty())
            menu.addSeparator();
        menu.addAction(onDetails ? m_pActDeleteSetting : m_pActDeleteFolder);
    }
    if (!menu.isEmpty())
        menu.addSeparator();
    menu.addActions({m_pActSetFlags, m_pActSetValueType});
    // Set before exec(), because a chosen action fires while exec() is still running and
    // menuNode() then reads this member.
    m_bMenuOnDetails = onDetails;
    // The position is relative to the viewport, the same coordinates indexAt() takes, so it is the
    // viewport that maps it to the screen.
    menu.exec(view->viewport()->mapToGlobal(pos));
}

void QvoSettingsDialog::sltShowMenuNavigate(const QPoint& pos)
{
    showMenu(ui.tv_Navigate, pos, false);
}

void QvoSettingsDialog::sltShowMenuDetails(const QPoint& pos)
{
    showMenu(ui.tv_Details, pos, true);
}

// The new node goes under the navigation tree's current folder. False covers a cancelled prompt, a
// name already taken and a refused insertion as well as no current folder; in each case no node is
// added.
bool QvoSettingsDialog::addNode(const NewNodeTexts& texts)
{
    auto* navigation = qobject_cast<QvoSettingsTreeProxyModel*>(ui.tv_Navigate->model());
    const QModelIndex current = ui.tv_Navigate->currentIndex();
    QvoSettingsNode* folder = nodeOf(current);
    if (!navigation || !folder)
        return false;

    QInputDialog input(this);
    input.setInputMode(QInputDialog::TextInput);
    input.setWindowTitle(tr(texts.title));
    input.setLabelText(tr(texts.label));
    input.setTextEchoMode(QLineEdit::Normal);
    input.setTextValue(QString());
    if (QvoDialogs::exec(&input) != QDialog::Accepted)
        return false;
    // No other check of the name: an empty one is a name too.
    const QString name = input.textValue().trimmed();
    // Compared after trimming, so " Speed " collides with an existing "Speed". The type of the new
    // node plays no part in the question.
    if (folder->hasChild(name))
    {
        QvoDialogs::warning(this, tr(texts.warningTitle), tr(texts.warningText).arg(name), QMessageBox::Ok);
        return false;
    }

    // Appends behind the rows the tree shows: with 3 subfolders the new row is 3, the count
    // becomes 4, and 4 - 1 finds the same row again below.
    if (!navigation->insertRows(navigation->rowCount(current), 1, current))
        return false;
    const QModelIndex added = navigation->index(navigation->rowCount(current) - 1, 0, current);
    // Name and flags are written before the type, since the index may stop being usable once the
    // type takes the row out of this tree.
    navigation->setData(added, name, Qt::DisplayRole);
    navigation->setData(added, texts.flags, Qt::UserRole + 1);
    // Made a setting, the node leaves the folder tree.
    navigation->setData(added, texts.type, Qt::UserRole);
    return true;
}

void QvoSettingsDialog::sltAddFolder()
{
    static const NewNodeTexts texts = {
        QT_TRANSLATE_NOOP("QvoSettingsDialog", "Create new folder"),
        QT_TRANSLATE_NOOP("QvoSettingsDialog", "Enter folder name:"),
        QT_TRANSLATE_NOOP("QvoSettingsDialog", "Cannot create folder"),
        QT_TRANSLATE_NOOP("QvoSettingsDialog", "A folder named \"%1\" already exists!"),
        QvoSettingsNode::NodeIsDeletable | QvoSettingsNode::NodeCanAddChildren,
        QvoSettingsNode::NodeType_Folder,
    };
    addNode(texts);
}

void QvoSettingsDialog::sltAddSetting()
{
    static const NewNodeTexts texts = {
        QT_TRANSLATE_NOOP("QvoSettingsDialog", "Create new setting"),
        QT_TRANSLATE_NOOP("QvoSettingsDialog", "Enter setting name:"),
        QT_TRANSLATE_NOOP("QvoSettingsDialog", "Cannot create setting"),
        QT_TRANSLATE_NOOP("QvoSettingsDialog", "A setting named \"%1\" already exists!"),
        QvoSettingsNode::NodeDescriptionIsEditable | QvoSettingsNode::NodeIsDeletable,
        QvoSettingsNode::NodeType_Setting,
    };
    // Fetched before addNode() for use afterwards. It cannot be null where it is used, because
    // addNode() returns true only if the current index gave a node.
    QvoSettingsNode* folder = nodeOf(ui.tv_Navigate->currentIndex());
    // Shown at once: a new table of the folder lists the new setting.
    if (addNode(texts))
        sltSetDetailsModel(new QvoSettingsDetailsProxyModel(folder, nullptr));
}

// Yes is the default button, so Enter confirms. Any answer other than Yes counts as a refusal.
bool QvoSettingsDialog::confirmDelete(const QString& title, const QString& name)
{
    return QvoDialogs::question(this, title, tr("Do you really want to delete \"%1\"?").arg(name),
                                QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes)
        == QMessageBox::Yes;
}

void QvoSettingsDialog::sltDeleteFolder()
{
    auto* navigation = qobject_cast<QvoSettingsTreeProxyModel*>(ui.tv_Navigate->model());
    const QModelIndex current = ui.tv_Navigate->currentIndex();
    QvoSettingsNode* folder = nodeOf(current);
    if (!navigation || !folder)
        return;
    if (!confirmDelete(tr("Delete folder"), folder->name()))
        return;
    // Taken before the removal, after which the current index no longer describes the deleted
    // folder. The selection moves to this parent only if the row was really removed.
    const QModelIndex parent = navigation->parent(current);
    // Refused for a folder directly under the root, which has no parent index.
    if (navigation->removeRows(navigation->row(current), 1, parent))
        ui.tv_Navigate->setCurrentIndex(parent);
}

// The table is a flat list, so the row is removed under the invalid root index, unlike a folder,
// which is removed under its parent.
void QvoSettingsDialog::sltDeleteSetting()
{
    QvoSettingsDetailsProxyModel* details = detailsModel();
    const QModelIndex current = ui.tv_Details->currentIndex();
    QvoSettingsNode* setting = nodeOf(current);
    if (!details || !setting)
        return;
    if (confirmDelete(tr("Delete setting"), setting->name()))
        details->removeRows(details->row(current), 1, QModelIndex());
}

void QvoSettingsDialog::sltSetDescription()
{
    QvoSettingsDetailsProxyModel* details = detailsModel();
    const QModelIndex current = ui.tv_Details->currentIndex();
    QvoSettingsNode* setting = nodeOf(current);
    if (!details || !setting)
        return;
    QvoSetDescriptionDialog dialog(setting->name(), setting->description(), this);
    if (QvoDialogs::exec(&dialog) != QDialog::Accepted)
        return;
    // The description travels under the tooltip role. The row stays current, so the selection
    // handler is called by hand afterwards for the new text.
    details->setData(current, dialog.description(), Qt::ToolTipRole);
    sltItemSelected(current);
}

// Relies on showMenu() having made the clicked row current and noted its view. The casts give both
// branches of the conditional one pointer type. Null when that view has no current row.
QvoSettingsNode* QvoSettingsDialog::menuNode() const
{
    const QAbstractItemView* view = m_bMenuOnDetails ? static_cast<QAbstractItemView*>(ui.tv_Details)
                                                     : static_cast<QAbstractItemView*>(ui.tv_Navigate);
    return nodeOf(view->currentIndex());
}

// Writes answer only when the prompt is accepted; after a cancel the caller's variable keeps its
// value.
bool QvoSettingsDialog::askNumber(const QString& title, const QString& label, int value, int minimum, int maximum,
                                  int& answer)
{
    QInputDialog input(this);
    input.setInputMode(QInputDialog::IntInput);
    input.setWindowTitle(title);
    input.setLabelText(label);
    // The range has to precede the value: the input dialog clamps to its current range, 0 to 99 by
    // default, so a larger value set first would be cut down.
    input.setIntRange(minimum, maximum);
    input.setIntStep(1);
    input.setIntValue(value);
    if (QvoDialogs::exec(&input) != QDialog::Accepted)
        return false;
    answer = input.intValue();
    return true;
}

// The debug operations change the node alone: nothing is marked modified or
// redrawn; the change shows with the next menu or table and is saved with
// the next save.
void QvoSettingsDialog::sltSetFlags()
{
    QvoSettingsNode* node = menuNode();
    int flags = 0;
    // The number replaces the whole set of flags. Entering 6, which is 2 + 4, makes a node
    // deletable and able to take children but drops an editable description; 0 leaves only the
    // debug actions in its menu.
    if (node
        && askNumber(node->name(),
                     QStringLiteral("NoFlags = 0\nNodeDescriptionIsEditable = 1\nNodeIsDeletable = 2\nNodeCanAddChildren = 4"),
                     node->m_iFlags, -INT_MAX, INT_MAX, flags))
        node->m_iFlags = flags;
}

void QvoSettingsDialog::sltSetValueType()
{
    QvoSettingsNode* node = menuNode();
    if (!node)
        return;
    // Reads the names from Qt's meta-object data, so a value type added to the enum appears in the
    // prompt by itself.
    const QMetaEnum valueTypes = QMetaEnum::fromType<QvoSettingsNode::NodeValueType>();
    QString label;
    for (int i = 0; i < valueTypes.keyCount(); ++i)
        label += QStringLiteral("%1 = %2\n").arg(QLatin1String(valueTypes.key(i))).arg(valueTypes.value(i));
    int valueType = 0;
    // The upper limit is derived from the number of names: 5 names allow 0 to 4. This matches the
    // enum as long as its values run from 0 without gaps.
    if (askNumber(node->name(), label, node->valueType(), 0, valueTypes.keyCount() - 1, valueType))
        node->setValueType(static_cast<QvoSettingsNode::NodeValueType>(valueType));
}
