#ifndef DETAILSTEST_H
#define DETAILSTEST_H

#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

#include "qvodetailsmodel.h"
#include "qvodetailsnode.h"
#include "scripttest.h"

// The child of node named name; null when there is none.
QvoDetailsNode* childNamed(const QvoDetailsNode* node, const QString& name);
// The names of node's children in order.
QStringList childNames(const QvoDetailsNode* node);
// The node at a path of child names below node ("RequestHeader/TimeoutHint");
// fails the test and gives null when a step is missing.
QvoDetailsNode* nodeAt(const QvoDetailsNode* node, const QString& path);

// The row named name below parent in the model's column 0; invalid when
// there is none.
QModelIndex rowNamed(const QAbstractItemModel& model, const QModelIndex& parent, const QString& name);
QModelIndex rowAt(const QAbstractItemModel& model, const QString& path);
// Column 1 of the row index points to.
QVariant valueOf(const QModelIndex& index);

// Script-built wrappers on a filled type map; each test's payloads must be
// gone when the engine is.
class DetailsTest : public ScriptTest
{
protected:
    void SetUp() override;
    // The tree of the script value's object.
    std::unique_ptr<QvoDetailsNode> treeOf(const QString& script);
};

#endif // DETAILSTEST_H
