// The browser's models on their own: the tree's nodes, the drag data, the
// texts of attribute values and reference types, the keep-alive interval
// and the two tables.
#include "qvoaddressspacemodel.h"
#include "qvoaddressspacenode.h"
#include "qvoattributesmodel.h"
#include "qvobrowserendpoints.h"
#include "qvoreferencemodel.h"

#include <QDataStream>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>
#include <memory>

namespace
{
// A reference description owning its texts; cleared with the object.
class Reference
{
public:
    // Builds an Object or Variable description whose NodeId has a string identifier, while the
    // type definition keeps the numeric form that Initialize gives it. The defaults describe a
    // plain object; tests that need a folder, a property or a variable pass their own class and
    // type definition.
    Reference(quint16 ns, const char* stringId, const char* displayName, int nodeClass = OpcUa_NodeClass_Object,
              OpcUa_UInt32 typeDefinition = 58)
    {
        OpcUa_ReferenceDescription_Initialize(&m_value);
        m_value.NodeId.NodeId.NamespaceIndex = ns;
        m_value.NodeId.NodeId.IdentifierType = OpcUa_IdentifierType_String;
        // AttachCopy gives the description its own copy of the text, which the destructor's Clear
        // can release; attaching the caller's literal as owned memory would make that Clear free a
        // constant.
        OpcUa_String_AttachCopy(&m_value.NodeId.NodeId.Identifier.String, stringId);
        OpcUa_String_AttachCopy(&m_value.DisplayName.Text, displayName);
        m_value.NodeClass = nodeClass;
        m_value.TypeDefinition.NodeId.Identifier.Numeric = typeDefinition;
    }
    ~Reference() { OpcUa_ReferenceDescription_Clear(&m_value); }
    const OpcUa_ReferenceDescription& get() const { return m_value; }

private:
    OpcUa_ReferenceDescription m_value;
};

// Returns a heap node that the tests hand to addChild() and do not delete themselves. The
// Reference is usually a temporary that dies with the calling statement, so a node must not depend
// on the description after its construction: the names are read long after.
QvoAddressSpaceNode* node(const Reference& reference)
{
    return new QvoAddressSpaceNode(reference.get());
}

// Lists the children in their present order, so that one comparison checks both the set and the
// sorting.
QStringList names(const QvoAddressSpaceNode& parent)
{
    QStringList list;
    for (int i = 0; i < parent.childrenCount(); ++i)
        list << parent.at(i)->displayName();
    return list;
}

// QIcon has no comparison by content, so both sides are rendered at the same size and compared as
// images. A null icon gives a null image.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage();
}

// Sets just the type tag; the value stays zeroed from Initialize. Callers fill the union member
// that matches the tag, or leave it to see how a value of an unsuitable type is handled.
OpcUa_Variant scalar(OpcUa_BuiltInType type)
{
    OpcUa_Variant value;
    OpcUa_Variant_Initialize(&value);
    value.Datatype = static_cast<OpcUa_Byte>(type);
    return value;
}

// Formats a NodeId as the value of attribute 14. The variant borrows the address of the local
// NodeId, so it must not be cleared, and the text has to be finished before this function returns.
QString dataTypeText(quint16 ns, OpcUa_UInt32 identifier)
{
    OpcUa_NodeId type;
    OpcUa_NodeId_Initialize(&type);
    type.NamespaceIndex = ns;
    type.Identifier.Numeric = identifier;
    OpcUa_Variant value = scalar(OpcUaType_NodeId);
    value.Value.NodeId = &type;
    return QvoAddressSpaceModel::attributeValueToString(value, 14);
}

// A numeric NodeId owns no memory, so it can be returned by value and needs no Clear.
OpcUa_NodeId standard(OpcUa_UInt32 identifier, quint16 ns = 0)
{
    OpcUa_NodeId id;
    OpcUa_NodeId_Initialize(&id);
    id.NamespaceIndex = ns;
    id.Identifier.Numeric = identifier;
    return id;
}
} // namespace

TEST(AddressSpaceNode, ChildrenAreUniqueSortedByCodeUnitAndPropertiesAreNeverBrowsed)
{
    Reference root(0, "root", "");
    QvoAddressSpaceNode parent(root.get());
    // Marked browsed at the start so that the check after clear() shows the mark being taken back.
    parent.setBrowsed();
    parent.addChild(node(Reference(2, "Demo.Alpha", "alpha")));
    parent.addChild(node(Reference(2, "Demo.Zeta", "Zeta")));
    // The same target again, reached by another hierarchical reference.
    parent.addChild(node(Reference(2, "Demo.Alpha", "alpha again")));
    // Prop and Var are both of class Variable; just the type definition, 68 against 63, tells the
    // property from the ordinary variable.
    parent.addChild(node(Reference(2, "Demo.Prop", "Prop", OpcUa_NodeClass_Variable, 68)));
    parent.addChild(node(Reference(2, "Demo.Var", "Var", OpcUa_NodeClass_Variable, 63)));
    // Five nodes were offered and four remain: the second Demo.Alpha is refused by its NodeId,
    // although its display name differs. An assertion, because the at() calls below rely on the
    // count.
    ASSERT_EQ(parent.childrenCount(), 4);
    EXPECT_TRUE(parent.hasChildren());
    parent.sortChildren();
    // Upper case sorts before lower case by code unit: 'Z' is 0x5A and 'a' is 0x61, so Zeta
    // precedes alpha. An order that ignored case would put alpha first.
    EXPECT_EQ(names(parent), (QStringList{"Prop", "Var", "Zeta", "alpha"}));
    EXPECT_EQ(parent.at(3)->nodeIdText(), "ns=2;s=Demo.Alpha");
    EXPECT_EQ(parent.at(3)->parent(), &parent);
    // The row follows the sorted position: alpha was added first, at row 0, and is now last of
    // four.
    EXPECT_EQ(parent.at(3)->row(), 3);
    EXPECT_TRUE(parent.at(0)->isBrowsed()) << "a property is never browsed";
    EXPECT_FALSE(parent.at(1)->isBrowsed());
    EXPECT_TRUE(parent.contains("ns=2;s=Demo.Zeta"));
    parent.clear();
    EXPECT_EQ(parent.childrenCount(), 0);
    EXPECT_FALSE(parent.isBrowsed());
    EXPECT_FALSE(parent.hasChildren());
}

TEST(AddressSpaceNode, IconsFollowTheNodeClassAndTypeDefinition)
{
    const QImage folder = iconImage(QIcon(":/icons/treefolder.png"));
    // Without this check a missing resource could go unnoticed, since two null images compare
    // equal.
    ASSERT_FALSE(folder.isNull()) << "the node icons are compiled in";
    EXPECT_EQ(iconImage(QvoAddressSpaceNode(Reference(0, "f", "f", OpcUa_NodeClass_Object, 61).get()).icon()), folder);
    EXPECT_EQ(iconImage(QvoAddressSpaceNode(Reference(0, "o", "o", OpcUa_NodeClass_Object, 58).get()).icon()),
              iconImage(QIcon(":/icons/object.png")));
    EXPECT_EQ(iconImage(QvoAddressSpaceNode(Reference(0, "p", "p", OpcUa_NodeClass_Variable, 68).get()).icon()),
              iconImage(QIcon(":/icons/property.png")));
    EXPECT_EQ(iconImage(QvoAddressSpaceNode(Reference(0, "v", "v", OpcUa_NodeClass_Variable, 63).get()).icon()),
              iconImage(QIcon(":/icons/variable.png")));
    // The remaining node classes, each a single bit; 1 and 2 are covered by the comparisons above.
    for (int nodeClass : {4, 8, 16, 32, 64, 128})
        EXPECT_FALSE(QvoAddressSpaceNode(Reference(0, "x", "x", nodeClass).get()).icon().isNull()) << nodeClass;
    // 3 is the bits of Object and Variable together, which is no node class, so no icon is chosen.
    EXPECT_TRUE(QvoAddressSpaceNode(Reference(0, "x", "x", 3).get()).icon().isNull());
}

// A text from the stack is all its bytes of UTF-8: a display name or an
// endpoint's text in characters of more than one byte reads whole.
TEST(BrowserTexts, TextsOfManyByteCharactersReadWhole)
{
    const char* text = "\xC3\xA9\xE4\xB8\xAD\xE6\x96\x87 ok"; // 11 bytes, 6 characters
    // Taking the character count for the byte count would stop after 6 of the 11 bytes, inside the
    // third character. The node and the endpoint list are checked separately.
    EXPECT_EQ(QvoAddressSpaceNode(Reference(2, "Demo.Words", text).get()).displayName(), QString::fromUtf8(text));
    OpcUa_String value;
    OpcUa_String_Initialize(&value);
    OpcUa_String_AttachCopy(&value, text);
    EXPECT_EQ(QvoBrowserEndpoints::text(value), QString::fromUtf8(text));
    OpcUa_String_Clear(&value);
}

TEST(AddressSpaceModel, UnconnectedModelShowsNothingAndDragsNodeIdTexts)
{
    QvoAddressSpaceModel model(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 1);
    // hasChildren() and rowCount() disagree here: the root claims children while it has no rows,
    // so neither answer can be derived from the other.
    EXPECT_TRUE(model.hasChildren());
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal).isValid());
    EXPECT_EQ(model.flags(QModelIndex()), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    // Without a session nothing is browsed and nothing is read.
    model.browseRoot();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(model.readNamespaceArray().isEmpty());
    EXPECT_TRUE(model.disconnectServer());

    // The drag data: a count, then each valid index's NodeId text.
    std::unique_ptr<QMimeData> mime(model.mimeData({QModelIndex()}));
    // The reader must take the fields in the order written and with the same stream version, or
    // the count and texts are decoded differently.
    QDataStream stream(mime->data("application/UaZelNodeInformation"));
    stream.setVersion(QDataStream::Qt_4_8);
    qint32 count = 0;
    stream >> count;
    // A receiver therefore can't count on one text per counted index: here the count is 1 and the
    // stream has already ended.
    EXPECT_EQ(count, 1) << "an invalid index is counted but adds no text";
    EXPECT_TRUE(stream.atEnd());
}

TEST(AddressSpaceReaders, ValueTexts)
{
    // Names are given to built-in types of namespace 0. Identifier 852 in that namespace has no
    // such name and says so, while a type of namespace 2 shows its NodeId alone.
    EXPECT_EQ(dataTypeText(0, 11), "Double, NodeId: i=11");
    EXPECT_EQ(dataTypeText(0, 22), "ExtensionObject, NodeId: i=22");
    EXPECT_EQ(dataTypeText(0, 852), "Invalid BuiltInType, NodeId: i=852");
    EXPECT_EQ(dataTypeText(2, 3001), "NodeId: ns=2;i=3001");
    // The type tag decides before the union is read: an Int32 under attribute 14 must not be
    // followed as a NodeId pointer.
    EXPECT_EQ(QvoAddressSpaceModel::attributeValueToString(scalar(OpcUaType_Int32), 14), "Invalid NodeId");

    OpcUa_Variant nodeClass = scalar(OpcUaType_Int32);
    nodeClass.Value.Int32 = 2;
    EXPECT_EQ(QvoAddressSpaceModel::attributeValueToString(nodeClass, 2), "Variable");
    EXPECT_EQ(QvoAddressSpaceModel::attributeValueToString(scalar(OpcUaType_Double), 2), "Invalid NodeClass");

    OpcUa_Variant access = scalar(OpcUaType_Byte);
    access.Value.Byte = 3;
    // 3 is the read bit 1 plus the write bit 2. The value 5 below, 4 + 1, contains the read bit
    // too but has no text: the whole value is matched, not its single bits.
    EXPECT_EQ(QvoAddressSpaceModel::attributeValueToString(access, 17), "CurrentReadOrWrite");
    access.Value.Byte = 5;
    EXPECT_EQ(QvoAddressSpaceModel::attributeValueToString(access, 18), "Invalid AccessLevel");
    // A Boolean is refused by its tag, although it is as small as a Byte.
    EXPECT_EQ(QvoAddressSpaceModel::attributeValueToString(scalar(OpcUaType_Boolean), 17), "Invalid AccessLevel");

    OpcUa_Variant number = scalar(OpcUaType_UInt32);
    number.Value.UInt32 = 42;
    EXPECT_FALSE(QvoAddressSpaceModel::attributeValueToString(number, 13).isEmpty());
}

TEST(AddressSpaceReaders, ReferenceTypeNamesByDirection)
{
    struct Case
    {
        OpcUa_UInt32 identifier;
        quint16 ns;
        bool forward;
        const char* name;
    };
    // Each direction of a type has its own name, and one may be absent: 44 reads "Aggregates"
    // forward but is unknown in inverse. The last case repeats identifier 47 in namespace 2, where
    // the standard names must not apply.
    const Case cases[] = {
        {35, 0, true, "Organizes"},      {35, 0, false, "OrganizedBy"},
        {40, 0, false, "Defines"},       {47, 0, false, "ComponentOf"},
        {44, 0, true, "Aggregates"},     {44, 0, false, "Unknown ReferenceTypeId"},
        {9006, 0, true, "HasCondition"}, {33, 0, true, "Unknown ReferenceTypeId"},
        {47, 2, true, "Unknown ReferenceTypeId"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QvoAddressSpaceModel::referenceTypeIdToString(standard(c.identifier, c.ns), c.forward), c.name)
            << c.identifier << " ns=" << c.ns << (c.forward ? " forward" : " inverse");
}

TEST(AddressSpaceConnection, KeepAliveIntervalIsHalfTheRevisedSessionTimeout)
{
    EXPECT_EQ(QvoAddressSpaceModel::keepAliveInterval(60000), 30000);
    // 500 stands in for a zero timeout and is no lower limit: 150 below still gives 75.
    EXPECT_EQ(QvoAddressSpaceModel::keepAliveInterval(0), 500);
    // The fraction is dropped, not rounded: half of 1999.9 is 999.95 and the result is 999.
    EXPECT_EQ(QvoAddressSpaceModel::keepAliveInterval(1999.9), 999);
    EXPECT_EQ(QvoAddressSpaceModel::keepAliveInterval(150), 75);
    // Converting a double beyond the integer range is undefined in C++, so the value must be
    // limited first; the result here is 1073741823.
    EXPECT_EQ(QvoAddressSpaceModel::keepAliveInterval(1e300), INT32_MAX / 2) << "bounded, not undefined";
}

TEST(BrowserTables, RowsHeadersAndReplacement)
{
    QvoAttributesModel attributes;
    EXPECT_EQ(attributes.columnCount(), 2);
    EXPECT_EQ(attributes.headerData(0, Qt::Horizontal).toString(), "Attribute");
    EXPECT_EQ(attributes.headerData(1, Qt::Horizontal).toString(), "Value");
    EXPECT_FALSE(attributes.headerData(0, Qt::Vertical).isValid());
    // The nodes are handed over on the heap, and the test does not delete them after the later
    // replacement.
    attributes.setAttributes({new QvoAttributeNode("NodeClass", "Variable"), new QvoAttributeNode("Value", "42")});
    ASSERT_EQ(attributes.rowCount(), 2);
    EXPECT_EQ(attributes.data(attributes.index(1, 1)).toString(), "42");
    // The table is flat: a cell has neither rows below it nor a parent, and an index past the last
    // row is invalid.
    EXPECT_EQ(attributes.rowCount(attributes.index(0, 0)), 0);
    EXPECT_FALSE(attributes.parent(attributes.index(0, 0)).isValid());
    EXPECT_FALSE(attributes.index(2, 0).isValid());
    EXPECT_FALSE(attributes.flags(attributes.index(0, 1)).testFlag(Qt::ItemIsEditable));
    attributes.setAttributes({});
    EXPECT_EQ(attributes.rowCount(), 0);

    QvoReferenceModel references;
    EXPECT_EQ(references.columnCount(), 3);
    EXPECT_EQ(references.headerData(1, Qt::Horizontal).toString(), "Target DisplayName");
    EXPECT_EQ(references.headerData(2, Qt::Horizontal).toString(), "Direction");
    references.setReferences({new QvoReferenceNode("HasTypeDefinition", "BaseDataVariableType", true),
                              new QvoReferenceNode("ComponentOf", "Kelvo", false)});
    EXPECT_EQ(references.data(references.index(0, 2)).toString(), "Forward");
    EXPECT_EQ(references.data(references.index(1, 2)).toString(), "Inverse");
    // Editing gets the same text as display, while a role without data, such as the decoration,
    // gives an invalid variant.
    EXPECT_EQ(references.data(references.index(1, 1), Qt::EditRole).toString(), "Kelvo");
    EXPECT_FALSE(references.data(references.index(1, 1), Qt::DecorationRole).isValid());

    // A node with no parent and no children: positions outside the list give null instead of
    // reading past it, and the row falls back to 0.
    QvoReferenceNode root("Root", "NoValue", true);
    EXPECT_EQ(root.at(-1), nullptr);
    EXPECT_EQ(root.at(0), nullptr);
    EXPECT_EQ(root.row(), 0);
}
