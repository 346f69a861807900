/*
 * Builds small trees of settings nodes by hand and reads back their order, names, paths and
 * lifetime. A node accepted by addChild() belongs to its parent and is destroyed on removal, while
 * a refused one stays with the caller. The later tests hang nodes below a model's root, where
 * changes are reported through the class-wide pointer QvoSettingsNode::m_pModel. A newly made
 * model takes that pointer over, so the model has to exist before the changes that should reach
 * it.
 */
#include "settingstree.h"

#include <QGuiApplication>
#include <QMetaEnum>
#include <QPalette>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{
// Returns a node without a parent. The caller must hand it to addChild() or delete it.
QvoSettingsNode* named(const QString& name, QvoSettingsNode::NodeType type = QvoSettingsNode::NodeType_Folder)
{
    QvoSettingsNode* node = new QvoSettingsNode();
    node->setName(name);
    node->setType(type);
    return node;
}
} // namespace

TEST(SettingsNode, NewNodeIsAnEmptyFolder)
{
    QvoSettingsNode node;
    EXPECT_EQ(node.parentNode(), nullptr);
    EXPECT_EQ(node.childrenCount(), 0);
    EXPECT_FALSE(node.hasChildren());
    // isNull() is stricter than isEmpty(): it tells a text that was never set from one set to
    // nothing.
    EXPECT_TRUE(node.name().isNull());
    EXPECT_TRUE(node.description().isNull());
    EXPECT_EQ(node.type(), QvoSettingsNode::NodeType_Folder);
    EXPECT_EQ(node.m_iFlags, 0);
    EXPECT_EQ(node.valueType(), QvoSettingsNode::ValueType_Default);
    EXPECT_EQ(node.columnCount(), 6);
    // Without a parent there is no position to report, and row() answers 0, not -1.
    EXPECT_EQ(node.row(), 0);
    EXPECT_TRUE(node.key().isEmpty());
    EXPECT_TRUE(node.icon().isNull());
    EXPECT_EQ(node.backgroundColor(), QGuiApplication::palette().color(QPalette::Base));
}

TEST(SettingsNode, ValueTypeNamesAreKnownByReflection)
{
    // The names come from Qt's meta-object data. The count together with the names at 5 and 19
    // reveals an enumerator inserted or moved in between, which would shift the numbers.
    const QMetaEnum valueTypes = QMetaEnum::fromType<QvoSettingsNode::NodeValueType>();
    EXPECT_EQ(valueTypes.keyCount(), 20);
    EXPECT_STREQ(valueTypes.valueToKey(5), "ValueType_NodeId");
    EXPECT_STREQ(valueTypes.valueToKey(19), "ValueType_CertificateSelector");
}

TEST(SettingsNode, ChildPositions)
{
    QvoSettingsNode parent;
    // Position -1 appends and 0 puts in front, so adding b, a, c in this way gives the order a, b,
    // c.
    ASSERT_TRUE(parent.addChild(named("b"), -1));
    ASSERT_TRUE(parent.addChild(named("a"), 0));
    ASSERT_TRUE(parent.addChild(named("c"), 2)); // position == count appends

    QvoSettingsNode* stray = named("stray");
    // With three children the accepted positions are -1 to 3. A refused node must not be left with
    // a parent set.
    EXPECT_FALSE(parent.addChild(stray, 4));
    EXPECT_FALSE(parent.addChild(stray, -2));
    EXPECT_EQ(stray->parentNode(), nullptr);
    EXPECT_EQ(parent.childrenCount(), 3);

    EXPECT_EQ(parent.at(0)->name(), QStringLiteral("a"));
    EXPECT_EQ(parent.at(1)->name(), QStringLiteral("b"));
    EXPECT_EQ(parent.at(2)->name(), QStringLiteral("c"));
    EXPECT_EQ(parent.at(-1), nullptr);
    EXPECT_EQ(parent.at(3), nullptr);
    EXPECT_EQ(parent.at(2)->row(), 2);
    EXPECT_EQ(parent.at(2)->parentNode(), &parent);

    EXPECT_FALSE(parent.removeChild(stray));
    EXPECT_FALSE(parent.removeChild(3));
    EXPECT_FALSE(parent.removeChild(-1));
    EXPECT_EQ(parent.childrenCount(), 3);

    // A QPointer turns null when its object is destroyed, so the deletion can be checked without
    // touching freed memory.
    QPointer<QvoSettingsNode> grandChild = named("deep");
    parent.at(1)->addChild(grandChild, -1);
    EXPECT_TRUE(parent.removeChild(parent.at(1)));
    EXPECT_TRUE(grandChild.isNull()) << "a removed child takes its subtree with it";
    // With b already gone, row 0 is a, which leaves c as the first child.
    EXPECT_TRUE(parent.removeChild(0));
    EXPECT_EQ(parent.childrenCount(), 1);
    EXPECT_EQ(parent.at(0)->name(), QStringLiteral("c"));
    // No parent has accepted this node, so the test has to free it.
    delete stray;
}

TEST(SettingsNode, HasChildMatchesFoldersAndSettingsByExactName)
{
    QvoSettingsNode parent;
    parent.addChild(named("Secure Channel"), -1);
    parent.addChild(named("Server URL", QvoSettingsNode::NodeType_Setting), -1);
    EXPECT_TRUE(parent.hasChild(QStringLiteral("Secure Channel")));
    EXPECT_TRUE(parent.hasChild(QStringLiteral("Server URL")));
    // Different case and a mere beginning of the name both miss.
    EXPECT_FALSE(parent.hasChild(QStringLiteral("secure channel")));
    EXPECT_FALSE(parent.hasChild(QStringLiteral("Secure")));
}

TEST(SettingsNode, KeyIsThePathFromTheRoot)
{
    QvoSettingsModel model;
    QvoSettingsNode* top = named("Server Test");
    QvoSettingsNode* folder = named("Secure Channel");
    QvoSettingsNode* setting = named("MessageSecurityMode", QvoSettingsNode::NodeType_Setting);
    model.rootNode()->addChild(top, -1);
    top->addChild(folder, -1);
    folder->addChild(setting, -1);
    EXPECT_EQ(setting->key(), QStringLiteral("/Server Test/Secure Channel/MessageSecurityMode"));
    EXPECT_EQ(top->key(), QStringLiteral("/Server Test"));
    // The root adds nothing to a path, which is why a top-level key starts with the slash.
    EXPECT_EQ(model.rootNode()->key(), QString());
    // Names are taken as they are, a slash included.
    setting->setName(QStringLiteral("a/b"));
    // Such a key looks the same as one with a further folder level, so the path alone cannot tell
    // the two apart.
    EXPECT_EQ(setting->key(), QStringLiteral("/Server Test/Secure Channel/a/b"));
}

TEST(SettingsNode, ChangesBelowTheTopLevelMarkTheSettingsModified)
{
    QvoSettingsModel model;
    QSignalSpy unsaved(&model, &QvoSettingsModel::newUnsavedData);
    QvoSettingsNode* top = named("Server Test");

    model.rootNode()->addChild(top, -1);
    EXPECT_FALSE(model.m_bModified) << "adding a top-level folder";
    EXPECT_EQ(unsaved.count(), 0);

    top->addChild(named("Session"), -1);
    EXPECT_TRUE(model.m_bModified) << "adding below a top-level folder";
    EXPECT_EQ(unsaved.count(), 1);

    // Reset by hand, so that the next check shows the effect of the removal alone. The removed
    // folder still has a child, and that does not count either.
    model.m_bModified = false;
    model.rootNode()->removeChild(top);
    EXPECT_FALSE(model.m_bModified) << "removing a top-level folder";

    QvoSettingsNode* other = named("Client Test");
    model.rootNode()->addChild(other, -1);
    other->addChild(named("x"), -1);
    model.m_bModified = false;
    other->removeChild(0);
    EXPECT_TRUE(model.m_bModified) << "removing below a top-level folder";
}

TEST(SettingsNode, LatestModelTakesTheClassWideModelOver)
{
    std::unique_ptr<QvoSettingsModel> first(new QvoSettingsModel());
    EXPECT_EQ(QvoSettingsNode::m_pModel, first.get());
    std::unique_ptr<QvoSettingsModel> second(new QvoSettingsModel());
    EXPECT_EQ(QvoSettingsNode::m_pModel, second.get());
    QvoSettingsNode plain;
    EXPECT_EQ(QvoSettingsNode::m_pModel, second.get()) << "the plain constructor leaves the pointer alone";
    first->clear();
    EXPECT_EQ(QvoSettingsNode::m_pModel, second.get()) << "clearing an older model leaves the newest reported to";
    // Destroyed in reverse order of creation, so the pointer steps back from second to first and
    // then to null.
    second.reset();
    EXPECT_EQ(QvoSettingsNode::m_pModel, first.get()) << "a destroyed model hands over to the one made before it";
    first.reset();
    EXPECT_EQ(QvoSettingsNode::m_pModel, nullptr) << "a destroyed model is not reported to";
    QvoSettingsNode orphan;
    // With no model left, adding a child must still work and simply goes unreported.
    EXPECT_TRUE(orphan.addChild(named("x"), -1));
}
