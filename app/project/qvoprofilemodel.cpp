/*
 * Turns categories, profiles and conformance units into rows of a one-column tree with check
 * boxes. setCategories has to run before setProfiles, which looks up each profile's category row
 * by name and has loadProfile fill in the rows below. A check enters through setData, which hands
 * it to the base class for the rows below and then for those above.
 */
#include "qvoprofilemodel.h"

#include "qvoconformanceunit.h"
#include "qvoprofile.h"
#include "qvotreecategory.h"

namespace
{
QvoTreeNode* newRow(QvoAbstractProfileNode* node, QvoCallbackInterface* model)
{
    return new QvoTreeNode(node, model, Qt::NoItemFlags, 0);
}

void appendChild(QvoTreeNode* parent, QvoTreeNode* child)
{
    parent->insertNode(child, parent->childCount());
}

bool isOnBranch(const QvoTreeNode* row, const QvoProfile* profile)
{
    // The walk begins with the row itself and goes up to the top. Only this branch counts, so a
    // profile shown elsewhere in the tree is no match.
    for (; row; row = row->parentNode()) {
        if (row->dataNode() == profile)
            return true;
    }
    return false;
}
} // namespace

QvoProfileModel::QvoProfileModel(QObject* parent)
    : QvoCheckTreeModel(parent)
{
}

QModelIndex QvoProfileModel::index(int row, int column, const QModelIndex& parent) const
{
    return column == 0 ? childIndex(row, column, parent) : QModelIndex();
}

int QvoProfileModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant QvoProfileModel::data(const QModelIndex& index, int role) const
{
    const QvoTreeNode* row = nodeFromIndex(index);
    if (!row)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return row->name();
    case Qt::DecorationRole:
        return row->icon();
    case Qt::ToolTipRole:
        if (const auto* unit = row->dataNodeAs<QvoConformanceUnit>())
            return unit->description();
        if (const auto* profile = row->dataNodeAs<QvoProfile>())
            return profile->m_strDescription;
        return QVariant();
    case Qt::BackgroundRole:
        return row->backgroundColor();
    case Qt::CheckStateRole:
        return static_cast<int>(row->checkedState());
    default:
        return QVariant();
    }
}

bool QvoProfileModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole)
        return false;
    QvoTreeNode* row = nodeFromIndex(index);
    if (!row)
        return true;
    // A partial state is taken as it is; a number that is no check state
    // would leave a row no view can draw.
    bool isNumber = false;
    const int state = value.toInt(&isNumber);
    // Qt's check states run from 0 to 2, so 1 (partial) passes, while 3, -1 or a text that is no
    // number is refused.
    if (!isNumber || state < Qt::Unchecked || state > Qt::Checked)
        return false;
    recursivSetCheckedState(row, static_cast<Qt::CheckState>(state));
    upwardsSetCheckedState(row);
    return true;
}

QVariant QvoProfileModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return tr("Name");
    return QVariant();
}

Qt::ItemFlags QvoProfileModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? QvoTreeNode::CheckableTristate : Qt::NoItemFlags;
}

bool QvoProfileModel::passesCheckTo(const QvoTreeNode* child) const
{
    return !dynamic_cast<const QvoTreeFolder*>(child);
}

bool QvoProfileModel::settleParent(QvoTreeNode*, QvoTreeNode*)
{
    return false;
}

void QvoProfileModel::setCategories(const QStringList& names)
{
    beginResetModel();
    for (const QString& name : names) {
        auto* row = new QvoTreeCategory(name + tr(" Category"));
        appendTopLevelNode(row);
        // The key is the bare name, without the " Category" of the label, because setProfiles
        // looks it up with the profile's own category text.
        m_categories.insert(name, row);
    }
    endResetModel();
}

void QvoProfileModel::setProfiles(QList<QvoProfile*> profiles)
{
    beginResetModel();
    for (QvoProfile* profile : profiles) {
        QvoTreeNode* category = profile ? m_categories.value(profile->m_strCategory) : nullptr;
        if (!category)
            continue;
        QvoTreeNode* row = newRow(profile, this);
        appendChild(category, row);
        loadProfile(row, profile);
    }
    endResetModel();
}

void QvoProfileModel::loadProfile(QvoTreeNode* row, QvoProfile* profile)
{
    if (!row || !profile)
        return;
    for (QvoProfile* included : profile->subProfiles()) {
        // If A includes B and B includes A, B gets a row under A, but the include of A is then
        // found on the branch and skipped, which ends the recursion.
        if (included == profile || isOnBranch(row, included))
            continue;
        QvoTreeNode* includedRow = newRow(included, this);
        // The row has to hang in the tree before loadProfile goes deeper: isOnBranch climbs the
        // parent links and would miss the profiles above a loose row.
        appendChild(row, includedRow);
        loadProfile(includedRow, included);
    }
    for (QvoConformanceUnit* unit : profile->conformanceUnits())
        appendChild(row, newRow(unit, this));
}

void QvoProfileModel::clear()
{
    deleteAllRows();
    // The map points to category rows that are gone now; a later setProfiles must not find them.
    m_categories.clear();
}
