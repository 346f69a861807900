/*
 * Helpers that let the tests address details by name instead of position, either in a node tree or
 * through a model. The path functions go down one name at a time using the single-step lookups,
 * and record a test failure at the first missing step. The fixture prepares the script engine and
 * the type map, then turns script values into node trees.
 */
#include "detailstest.h"

#include <QObject>

QvoDetailsNode* childNamed(const QvoDetailsNode* node, const QString& name)
{
    // A null node counts as one without children, so lookups can be chained.
    for (int i = 0; node && i < node->numChildren(); ++i)
    {
        if (node->at(i)->name() == name)
            return node->at(i);
    }
    return nullptr;
}

QStringList childNames(const QvoDetailsNode* node)
{
    QStringList names;
    for (int i = 0; node && i < node->numChildren(); ++i)
        names << node->at(i)->name();
    return names;
}

QvoDetailsNode* nodeAt(const QvoDetailsNode* node, const QString& path)
{
    // The cast only lets the start node share a variable with the children found; nothing is
    // modified.
    QvoDetailsNode* found = const_cast<QvoDetailsNode*>(node);
    for (const QString& step : path.split(QLatin1Char('/')))
    {
        QvoDetailsNode* next = childNamed(found, step);
        if (!next)
        {
            // The failure does not stop the test, so a caller that dereferences the result must
            // expect null.
            ADD_FAILURE() << "no " << step.toStdString() << " in " << path.toStdString() << "; there are "
                          << childNames(found).join(QStringLiteral(", ")).toStdString();
            return nullptr;
        }
        found = next;
    }
    return found;
}

QModelIndex rowNamed(const QAbstractItemModel& model, const QModelIndex& parent, const QString& name)
{
    for (int row = 0; row < model.rowCount(parent); ++row)
    {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString() == name)
            return index;
    }
    return QModelIndex();
}

QModelIndex rowAt(const QAbstractItemModel& model, const QString& path)
{
    // An invalid index stands for the top level, so the first step searches the rows below the
    // hidden root.
    QModelIndex index;
    for (const QString& step : path.split(QLatin1Char('/')))
    {
        index = rowNamed(model, index, step);
        if (!index.isValid())
        {
            ADD_FAILURE() << "no row " << step.toStdString() << " in " << path.toStdString();
            return index;
        }
    }
    return index;
}

QVariant valueOf(const QModelIndex& index)
{
    // An invalid index has an invalid sibling, which yields an invalid QVariant.
    return index.sibling(index.row(), 1).data();
}

void DetailsTest::SetUp()
{
    ScriptTest::SetUp();
    // The map is static and shared by the tests; filling it again for each one leaves it
    // unchanged.
    QvoDetailsNode::fillMetaTypeIdMap();
}

std::unique_ptr<QvoDetailsNode> DetailsTest::treeOf(const QString& script)
{
    QObject* object = eval(script).toQObject();
    EXPECT_NE(object, nullptr) << script.toStdString();
    return std::make_unique<QvoDetailsNode>(object);
}
