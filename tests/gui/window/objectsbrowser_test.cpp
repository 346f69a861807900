// The objects browser: the tree of script names read from an engine, and the
// two docks of the main window that show it.
#include "windowtestsupport.h"

#include "qvoobjectsmodel.h"
#include "qvoobjectsnode.h"
#include "uaexpandednodeidclass.h"

#include <QDockWidget>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QScriptEngine>
#include <QTreeView>

#include <gtest/gtest.h>

namespace
{
// Lists the direct children of the parent and does not descend. An invalid parent means the top
// level.
QStringList rowTexts(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex())
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(parent); ++row)
        texts << model.index(row, 0, parent).data().toString();
    return texts;
}

// Valid only for indexes of QvoObjectsModel, which keeps its node in the internal pointer. An
// invalid index gives null, so calling type() on the result needs a row that exists.
QvoObjectsNode* nodeAt(const QModelIndex& index)
{
    return static_cast<QvoObjectsNode*>(index.internalPointer());
}

// Returns the first row with exactly this text, or an invalid index. Passing a missing result on
// as a parent would silently read the top level instead, which is why some tests assert isValid()
// first.
QModelIndex rowNamed(const QAbstractItemModel& model, const QString& text, const QModelIndex& parent = QModelIndex())
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data().toString() == text)
            return index;
    }
    return QModelIndex();
}
} // namespace

TEST(ObjectsModel, ShowsObjectsFunctionsAndValuesSortedByRawName)
{
    // Declared first so that it outlives the script values and the model made from them.
    QScriptEngine engine;
    QScriptValue root = engine.newObject();
    QScriptValue settings = engine.newObject();
    settings.setProperty("timeout", 5000);
    settings.setProperty("name", "server");
    settings.setProperty("enabled", true);
    settings.setProperty("nothing", QScriptValue::NullValue);
    root.setProperty("settings", settings);
    // The parentheses make this a function expression, whose value evaluate() returns. A bare
    // declaration would yield undefined.
    root.setProperty("print", engine.evaluate("(function print(text) {})"));
    root.setProperty("UaThings", engine.evaluate("(function UaThings() {})"));
    root.setProperty("apply", engine.newObject());
    root.setProperty("Zeta", 1);
    // A cycle the skipped names do not cut.
    QScriptValue a = engine.newObject();
    // The walk could go cycle, b, a, b and so on without end, so building the model at all shows
    // that it stops somewhere.
    QScriptValue b = engine.newObject();
    a.setProperty("b", b);
    b.setProperty("a", a);
    root.setProperty("cycle", a);

    QvoObjectsModel model(root);
    // Capitals sort before small letters, hence Zeta before cycle. The empty object named apply is
    // not listed.
    EXPECT_EQ(rowTexts(model), (QStringList{"UaThings", "Zeta", "cycle", "print", "settings"}));
    EXPECT_EQ(nodeAt(rowNamed(model, "print"))->type(), QvoObjectsNode::FunctionNode);
    EXPECT_EQ(nodeAt(rowNamed(model, "UaThings"))->type(), QvoObjectsNode::ObjectNode) << "array classes stay objects";
    EXPECT_EQ(nodeAt(rowNamed(model, "Zeta"))->type(), QvoObjectsNode::PropertyNode);
    // The boolean and the null property are left out; the number and the string stay.
    EXPECT_EQ(rowTexts(model, rowNamed(model, "settings")), (QStringList{"name", "timeout"}));
    EXPECT_EQ(rowTexts(model, rowNamed(model, "cycle", QModelIndex())), QStringList{"b"});

    // Drag and drop carries the name; the header and flags are the browser's.
    QScopedPointer<QMimeData> mime(model.mimeData({rowNamed(model, "print")}));
    // mimeData() hands its result to the caller, so the scoped pointer deletes it.
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->text(), "print");
    EXPECT_EQ(model.mimeData({}), nullptr);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");
    EXPECT_TRUE(model.flags(rowNamed(model, "print")) & Qt::ItemIsDragEnabled);
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    // itemData() returns a map, whose keys come in ascending order: DisplayRole is 0 and
    // DecorationRole is 1.
    EXPECT_EQ(model.itemData(rowNamed(model, "print")).keys(), (QList<int>{Qt::DisplayRole, Qt::DecorationRole}));
}

TEST(ObjectsModel, AClassListsItsMembersWithCleanedNames)
{
    QScriptEngine engine;
    QScriptValue root = engine.newObject();
    // Exposes the class through its meta-object without an instance, so the members listed below
    // come from the class description.
    root.setProperty("UaExpandedNodeId", engine.newQMetaObject(&UaExpandedNodeIdClass::staticMetaObject));
    QvoObjectsModel model(root);
    const QModelIndex type = rowNamed(model, "UaExpandedNodeId");
    ASSERT_TRUE(type.isValid());
    const QStringList members = rowTexts(model, type);
    // A property reads as its name with the type in brackets, a method as its name with the
    // argument types.
    EXPECT_TRUE(members.contains("NodeId [UaNodeId]")) << members.join(", ").toStdString();
    EXPECT_TRUE(members.contains("NamespaceUri [QString]"));
    EXPECT_TRUE(members.contains("equals(const UaExpandedNodeId)"));
    for (const QString hidden : {"objectName [QString]", "deleteLater()", "destroyed()", "destroyed(QObject*)",
                                 "objectNameChanged(QString)", "_q_reregisterTimers(void*)"})
        EXPECT_FALSE(members.contains(hidden)) << hidden.toStdString();
    // QString compares by character code, so "NodeId [UaNodeId]" comes before "equals(const
    // UaExpandedNodeId)". Properties and methods sorted as two separate groups would fail here
    // once their names interleave.
    QStringList sorted = members;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(members, sorted) << "one order over properties and methods";

    // The lookup takes the bare type name of a top-level row. The text of a member row finds
    // nothing.
    EXPECT_EQ(model.getIndexForDataType("UaExpandedNodeId"), type);
    EXPECT_FALSE(model.getIndexForDataType("NodeId [UaNodeId]").isValid());
}

TEST(ObjectsBrowser, TheWindowListsWhatScriptsCanUse)
{
    auto window = makeWindow();
    auto* objects = window->findChild<QDockWidget*>("Object Dock Widget")->findChild<QTreeView*>();
    auto* properties = window->findChild<QDockWidget*>("Object Properties Dock Widget")->findChild<QTreeView*>();
    ASSERT_TRUE(objects && properties);
    QAbstractItemModel& names = *objects->model();
    EXPECT_EQ(properties->model()->rowCount(), 0) << "nothing selected yet";
    ASSERT_TRUE(rowNamed(names, "print").isValid());
    EXPECT_EQ(nodeAt(rowNamed(names, "print"))->type(), QvoObjectsNode::FunctionNode);
    const QModelIndex arrays = rowNamed(names, "UaNodeIds");
    ASSERT_TRUE(arrays.isValid());
    EXPECT_EQ(nodeAt(arrays)->type(), QvoObjectsNode::ObjectNode);
    EXPECT_EQ(window->scriptEngine(), nullptr) << "the tree outlives the engine it was read from";

    // Changing the current row on the left is what fills the properties dock, so its model may be
    // searched only after this line.
    objects->selectionModel()->setCurrentIndex(rowNamed(names, "UaExpandedNodeId"), QItemSelectionModel::SelectCurrent);
    // Taken now and used after the first activation below. It stays usable because that activation
    // leaves the selected class as it is.
    const QModelIndex member = rowNamed(*properties->model(), "NodeId [UaNodeId]");
    ASSERT_TRUE(member.isValid()) << rowTexts(*properties->model()).join(", ").toStdString();

    // A member of a plain type leads nowhere; one of a script class selects it.
    emit properties->activated(rowNamed(*properties->model(), "NamespaceUri [QString]"));
    EXPECT_EQ(objects->currentIndex().data().toString(), "UaExpandedNodeId");
    // The type in the brackets decides the target: UaNodeId is a row of the tree, QString led
    // nowhere.
    emit properties->activated(member);
    EXPECT_EQ(objects->currentIndex().data().toString(), "UaNodeId");
    EXPECT_TRUE(rowNamed(*properties->model(), "equals(const UaNodeId)").isValid());
}

TEST(ObjectsBrowser, NoClassListsQtsOwnMembers)
{
    auto window = makeWindow();
    QAbstractItemModel& names = *window->findChild<QDockWidget*>("Object Dock Widget")->findChild<QTreeView*>()->model();
    int classes = 0;
    for (int row = 0; row < names.rowCount(); ++row) {
        const QModelIndex type = names.index(row, 0);
        const QStringList members = rowTexts(names, type);
        // Counts the classes that list members, because the loop below would pass without checking
        // anything if the lists were empty.
        classes += members.isEmpty() ? 0 : 1;
        for (const QString& member : members) {
            // The prefixes cover overloads and relatives too: "destroyed(" matches with and
            // without an argument, and "objectName" also matches objectNameChanged.
            EXPECT_FALSE(member.startsWith("objectName") || member.startsWith("destroyed(")
                         || member.startsWith("deleteLater("))
                << type.data().toString().toStdString() << ": " << member.toStdString();
        }
    }
    EXPECT_GT(classes, 10) << "the script classes were walked, not skipped";
}
