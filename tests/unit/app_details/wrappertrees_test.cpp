// Trees of script-built requests and responses, as the client trace shows
// them: the reflection over each wrapper with the type map's creation
// functions for every nested value.
#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include "detailstest.h"
#include "uasharedpayload.h"

// The tests first build their values in script variables, then name the variable again to get its
// tree: install puts it into a model the way a trace row does, treeOf returns the bare node. The
// engine keeps the values alive between the two calls.
class WrapperTrees : public DetailsTest
{
protected:
    // A trace row's tree: "Request" and "Response" below a root without name.
    void install(QvoDetailsModel& model, const QString& request, const QString& response)
    {
        auto* root = new QvoDetailsNode();
        // The order of the pairs fixes the order of the rows, with the request above the response.
        for (const auto& [name, script] : {std::make_pair(QStringLiteral("Request"), request),
                                           std::make_pair(QStringLiteral("Response"), response)})
        {
            // An empty script means that this message is absent; it gets no row, not an empty one.
            if (script.isEmpty())
                continue;
            auto* node = new QvoDetailsNode(eval(script).toQObject());
            // The constructor names the node after the object's class, so the display name has to
            // be set afterwards.
            node->setName(name);
            root->addChild(node);
        }
        // The tree is complete before the model sees it, so the model changes in a single reset
        // and needs no row insertions.
        model.setRoot(root);
    }
};

TEST_F(WrapperTrees, ReadRequestWithNodesToRead)
{
    // The two elements get different fields: the first an attribute id, the second an index range.
    // Fields left alone, such as AuthenticationToken, are used below to check how defaults look.
    eval("var r = new UaReadRequest();"
         "r.RequestHeader.TimeoutHint = 1000; r.RequestHeader.AuditEntryId = 'audit';"
         "r.MaxAge = 1000; r.TimestampsToReturn = 2;"
         "r.NodesToRead = new UaReadValueIds(2);"
         "r.NodesToRead[0].NodeId = UaNodeId.fromString('i=2258'); r.NodesToRead[0].AttributeId = 13;"
         "r.NodesToRead[1].NodeId = UaNodeId.fromString('ns=2;s=Demo'); r.NodesToRead[1].IndexRange = '1:2';");
    QvoDetailsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Without a response the request is the single top-level row.
    install(model, "r", QString());

    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex request = model.index(0, 0);
    EXPECT_EQ(request.data().toString(), QStringLiteral("Request"));
    EXPECT_FALSE(valueOf(request).isValid());
    // The names are collected through the model, so the comparison covers the order and also rules
    // out extra rows.
    QStringList rows;
    for (int i = 0; i < model.rowCount(request); ++i)
        rows << model.index(i, 0, request).data().toString();
    EXPECT_EQ(rows, QStringList({"RequestHeader", "MaxAge", "TimestampsToReturn", "NodesToRead"}));

    EXPECT_FALSE(valueOf(rowAt(model, "Request/RequestHeader")).isValid());
    // The number reaches the row as unsigned int because integer properties are not turned into
    // text.
    EXPECT_EQ(valueOf(rowAt(model, "Request/RequestHeader/TimeoutHint")), QVariant(1000u));
    EXPECT_EQ(valueOf(rowAt(model, "Request/RequestHeader/AuditEntryId")), QVariant(QStringLiteral("audit")));
    EXPECT_EQ(valueOf(rowAt(model, "Request/RequestHeader/ReturnDiagnostics")), QVariant(QStringLiteral(" (0)")))
        << "the mask 0 has no key";
    // A node id in namespace 0 is written without the "ns=" part.
    EXPECT_EQ(valueOf(rowAt(model, "Request/RequestHeader/AuthenticationToken")), QVariant(QStringLiteral("i=0")));
    // The time is not known in advance, so the row is compared with what the script prints for the
    // same object.
    EXPECT_EQ(valueOf(rowAt(model, "Request/RequestHeader/Timestamp")), QVariant(text("r.RequestHeader.Timestamp.toString()")));
    EXPECT_EQ(model.rowCount(rowAt(model, "Request/RequestHeader/Timestamp")), 0) << "a DateTime has no properties";
    // The path goes through a header the script never touched, which must still show its inner
    // structure.
    EXPECT_TRUE(rowAt(model, "Request/RequestHeader/AdditionalHeader/TypeId").isValid());
    // MaxAge is a declared floating-point property, so 1000 is shown as text with six decimals.
    EXPECT_EQ(valueOf(rowAt(model, "Request/MaxAge")), QVariant(QStringLiteral("1000.000000")));
    EXPECT_EQ(valueOf(rowAt(model, "Request/TimestampsToReturn")), QVariant(QStringLiteral("Both (2)")));

    const QModelIndex nodes = rowAt(model, "Request/NodesToRead");
    // The value of an array row is its element count; the elements themselves are the rows below
    // it.
    EXPECT_EQ(valueOf(nodes), QVariant(QStringLiteral("Size: 2")));
    ASSERT_EQ(model.rowCount(nodes), 2);
    EXPECT_EQ(model.index(0, 0, nodes).data().toString(), QStringLiteral("[0]"));
    EXPECT_FALSE(valueOf(model.index(0, 0, nodes)).isValid()) << "a structure element has no value of its own";
    EXPECT_EQ(valueOf(rowAt(model, "Request/NodesToRead/[0]/NodeId")), QVariant(QStringLiteral("i=2258")));
    EXPECT_EQ(valueOf(rowAt(model, "Request/NodesToRead/[0]/NodeId/IdentifierType")),
              QVariant(QStringLiteral("Numeric (0)")));
    // The attribute id is typed by its enumeration, shown by key and number.
    EXPECT_EQ(valueOf(rowAt(model, "Request/NodesToRead/[0]/AttributeId")), QVariant(QStringLiteral("Value (13)")));
    EXPECT_EQ(valueOf(rowAt(model, "Request/NodesToRead/[1]/NodeId")), QVariant(QStringLiteral("ns=2;s=Demo")));
    EXPECT_EQ(valueOf(rowAt(model, "Request/NodesToRead/[1]/IndexRange")), QVariant(QStringLiteral("1:2")));
    // An unset qualified name still prints both labels, so the expected text ends in a space after
    // "Name:".
    EXPECT_EQ(valueOf(rowAt(model, "Request/NodesToRead/[1]/DataEncoding")),
              QVariant(QStringLiteral("NamespaceIndex: 0, Name: ")));
}

TEST_F(WrapperTrees, ReadResponseWithVariantsOfEveryShape)
{
    // Five results, one for each shape: a number with a bad status, an array of numbers, a
    // structure inside an ExtensionObject, a null string array and a string array of length 0.
    eval("var resp = new UaReadResponse(); resp.Results = new UaDataValues(5);"
         "resp.Results[0].Value.setInt32(-7);"
         "resp.Results[0].StatusCode = new UaStatusCode(2150891520);"
         "var a = new UaUInt32s(3); a[0] = 5; a[1] = 6; a[2] = 7; resp.Results[1].Value.setUInt32Array(a);"
         "var arg = new UaArgument(); arg.Name = 'speed'; arg.ArrayDimensions = new UaUInt32s(1);"
         "var e = new UaExtensionObject(); e.setArgument(arg); resp.Results[2].Value.setExtensionObject(e);"
         "resp.Results[3].Value.setStringArray(new UaStrings());"
         "resp.Results[4].Value.setStringArray(new UaStrings(0));");
    // Counted after the script has built its values and before the tree exists, so a difference
    // later on can only come from building or clearing the tree.
    const int payloadsBefore = UaSharedPayload::liveCount();
    QvoDetailsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    install(model, QString(), "resp");
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("Response"));

    EXPECT_EQ(valueOf(rowAt(model, "Response/ResponseHeader/ServiceResult")),
              QVariant(QStringLiteral("Good (0x00000000)")));
    // A status code is a leaf: its text says everything, so there are no rows below it.
    EXPECT_EQ(model.rowCount(rowAt(model, "Response/ResponseHeader/ServiceResult")), 0);
    // Diagnostic infos nest inside each other; the chain ends here in a row with a name but no
    // value.
    EXPECT_EQ(valueOf(rowAt(model, "Response/ResponseHeader/ServiceDiagnostics/InnerDiagnosticInfo")), QVariant())
        << "no inner diagnostic info: an empty row";
    EXPECT_EQ(valueOf(rowAt(model, "Response/Results")), QVariant(QStringLiteral("Size: 5")));
    // The script never set this array, and it looks the same as one with no elements.
    EXPECT_EQ(valueOf(rowAt(model, "Response/DiagnosticInfos")), QVariant(QStringLiteral("Size: 0")));

    // A scalar: the Variant's dynamic property keeps the number.
    EXPECT_EQ(valueOf(rowAt(model, "Response/Results/[0]/Value/DataType")), QVariant(QStringLiteral("Int32 (6)")));
    EXPECT_EQ(valueOf(rowAt(model, "Response/Results/[0]/Value/ArrayType")), QVariant(QStringLiteral("Scalar (0)")));
    // The last step of the path is named after the type the Variant holds, so it changes with the
    // setter used: setInt32 gives Int32 and setUInt32Array gives UInt32Array.
    EXPECT_EQ(valueOf(rowAt(model, "Response/Results/[0]/Value/Int32")), QVariant(-7));
    EXPECT_EQ(valueOf(rowAt(model, "Response/Results/[0]/StatusCode")),
              QVariant(QStringLiteral("BadNodeIdUnknown (0x80340000)")));
    EXPECT_TRUE(rowAt(model, "Response/Results/[0]/SourceTimestamp").isValid());

    // An array payload published by the Variant.
    const QModelIndex numbers = rowAt(model, "Response/Results/[1]/Value/UInt32Array");
    EXPECT_EQ(valueOf(numbers), QVariant(QStringLiteral("Size: 3")));
    ASSERT_EQ(model.rowCount(numbers), 3);
    // The last element, 7, is still an unsigned int after passing through the array payload and
    // the Variant.
    EXPECT_EQ(valueOf(model.index(2, 0, numbers)), QVariant(7u));

    // An ExtensionObject with its body.
    const QModelIndex body = rowAt(model, "Response/Results/[2]/Value/ExtensionObject/Argument");
    EXPECT_TRUE(rowAt(model, "Response/Results/[2]/Value/ExtensionObject/TypeId/NodeId").isValid());
    EXPECT_EQ(valueOf(rowAt(model, "Response/Results/[2]/Value/ExtensionObject/Encoding")),
              QVariant(QStringLiteral("EncodeableObject (3)")));
    // Unlike rowAt, rowNamed records no failure of its own. A missing row would give an invalid
    // value, which the comparison then reports.
    EXPECT_EQ(valueOf(rowNamed(model, body, QStringLiteral("Name"))), QVariant(QStringLiteral("speed")));
    EXPECT_EQ(valueOf(rowNamed(model, body, QStringLiteral("ArrayDimensions"))), QVariant(QStringLiteral("Size: 1")));

    // A null and an empty array look the same.
    EXPECT_EQ(valueOf(rowAt(model, "Response/Results/[3]/Value/StringArray")), QVariant(QStringLiteral("Size: 0")));
    EXPECT_EQ(model.rowCount(rowAt(model, "Response/Results/[3]/Value/StringArray")), 0);
    EXPECT_EQ(valueOf(rowAt(model, "Response/Results/[4]/Value/StringArray")), QVariant(QStringLiteral("Size: 0")));

    // Building the tree left every payload as it was.
    EXPECT_EQ(UaSharedPayload::liveCount(), payloadsBefore);
    model.clear();
    EXPECT_EQ(UaSharedPayload::liveCount(), payloadsBefore);
    // Printing and cloning the array reads its payload again after the tree has gone, which would
    // not give equal texts if the contents had been damaged.
    EXPECT_EQ(text("resp.Results[1].Value.toString()"), text("resp.Results[1].Value.clone().toString()"));
}

TEST_F(WrapperTrees, BrowseResponseWithReferences)
{
    // Eleven references make the element numbers reach two digits, and only the first one is
    // filled in. The hex string mixes upper and lower case to show that the output is uniform.
    eval("var b = new UaBrowseResponse(); b.Results = new UaBrowseResults(1);"
         "b.Results[0].ContinuationPoint = UaByteString.fromHexString('0x0aFF');"
         "b.Results[0].References = new UaReferenceDescriptions(11);"
         "var ref = b.Results[0].References[0];"
         "ref.NodeId = UaExpandedNodeId.fromString('ns=1;i=5'); ref.IsForward = true;"
         "ref.BrowseName = new UaQualifiedName(); ref.BrowseName.Name = 'Pump'; ref.NodeClass = 1;");
    // Nothing renames this node, so it keeps the class name that install would replace.
    std::unique_ptr<QvoDetailsNode> tree = treeOf("b");
    EXPECT_EQ(tree->name(), QStringLiteral("UaBrowseResponseClass"));
    // The two bytes 0x0a and 0xFF come out as "size=2, data=0x0AFF", with the digits in upper
    // case.
    EXPECT_EQ(nodeAt(tree.get(), "Results/[0]/ContinuationPoint")->value(),
              QVariant(QStringLiteral("size=2, data=0x0AFF")));
    EXPECT_EQ(childNames(nodeAt(tree.get(), "Results/[0]/ContinuationPoint")), QStringList({"length"}));

    const QvoDetailsNode* references = nodeAt(tree.get(), "Results/[0]/References");
    EXPECT_EQ(references->value(), QVariant(QStringLiteral("Size: 11")));
    ASSERT_EQ(references->numChildren(), 11);
    // Element names hold the plain number without padding, so [10] follows [9].
    EXPECT_EQ(references->at(9)->name(), QStringLiteral("[9]"));
    EXPECT_EQ(references->at(10)->name(), QStringLiteral("[10]"));

    const QvoDetailsNode* first = references->at(0);
    EXPECT_EQ(nodeAt(first, "IsForward")->value(), QVariant(true));
    EXPECT_EQ(nodeAt(first, "NodeClass")->value(), QVariant(QStringLiteral("Object (1)")));
    // The script set only the name, so the namespace index shows its default of 0.
    EXPECT_EQ(nodeAt(first, "BrowseName")->value(), QVariant(QStringLiteral("NamespaceIndex: 0, Name: Pump")));
    const QvoDetailsNode* target = nodeAt(first, "NodeId");
    EXPECT_EQ(target->value(), QVariant(text("b.Results[0].References[0].NodeId.toString()")));
    // An expanded node id contains a plain node id, so one more level follows before the
    // identifier type and the namespace index.
    EXPECT_EQ(childNames(target), QStringList({"NodeId", "NamespaceUri", "ServerIndex"}));
    EXPECT_EQ(nodeAt(target, "NodeId")->value(), QVariant(QStringLiteral("ns=1;i=5")));
    EXPECT_EQ(childNames(nodeAt(target, "NodeId")), QStringList({"IdentifierType", "NamespaceIndex"}));
}

TEST_F(WrapperTrees, BuildingTwiceGivesTheSameTreeAndLeavesTheWrappers)
{
    // Only the second element gets a value. The first shows below that an untouched element has
    // the same rows.
    eval("var w = new UaWriteRequest(); w.NodesToWrite = new UaWriteValues(2);"
         "w.NodesToWrite[1].Value.Value.setDouble(0.25);");
    // Taken before any tree is built, to be compared with the text after two builds.
    const QString before = text("w.toString()");
    std::unique_ptr<QvoDetailsNode> first = treeOf("w");
    // The second tree is built while the first still exists, so both read the same wrappers and
    // neither may use them up.
    std::unique_ptr<QvoDetailsNode> second = treeOf("w");
    const QvoDetailsNode* values = nodeAt(first.get(), "NodesToWrite");
    ASSERT_EQ(values->numChildren(), 2);
    EXPECT_EQ(childNames(values->at(0)), QStringList({"NodeId", "AttributeId", "IndexRange", "Value"}));
    // The path follows the nesting of the script: the write value's Value, the Value inside that,
    // then the entry named after the stored type. It is a dynamic property, so 0.25 stays a number
    // and does not become six-decimal text.
    EXPECT_EQ(nodeAt(first.get(), "NodesToWrite/[1]/Value/Value/Double")->value(), QVariant(0.25));
    EXPECT_EQ(nodeAt(second.get(), "NodesToWrite/[1]/Value/Value/Double")->value(), QVariant(0.25));
    EXPECT_EQ(text("w.toString()"), before);
}

TEST_F(WrapperTrees, VariantArraysOfBuiltInValuesVariantsAndExtensionObjects)
{
    // The ids run from i=1 to i=3, so none equals the default i=0 and a skipped or swapped element
    // would show.
    eval("var ids = new UaNodeIds(3); for (var i = 0; i < 3; ++i) ids[i] = UaNodeId.fromString('i=' + (i + 1));"
         "var v = new UaVariant(); v.setNodeIdArray(ids);"
         "var vs = new UaVariants(3); vs[0].setInt32(1); vs[1].setString('two'); vs[2].setDouble(3.5);"
         "var w = new UaVariant(); w.setVariantArray(vs);"
         "var es = new UaExtensionObjects(1); var arg = new UaArgument(); arg.Name = 'n'; es[0].setArgument(arg);"
         "var x = new UaVariant(); x.setExtensionObjectArray(es);");
    // The inner scope below destroys all three trees before the count is compared, so it covers
    // their destruction as well as their building.
    const int payloadsBefore = UaSharedPayload::liveCount();
    {
        std::unique_ptr<QvoDetailsNode> values = treeOf("v");
        // The setter's name gives the property its name: setNodeIdArray publishes NodeIdArray.
        const QvoDetailsNode* ids = nodeAt(values.get(), "NodeIdArray");
        EXPECT_EQ(ids->value(), QVariant(QStringLiteral("Size: 3")));
        ASSERT_EQ(ids->numChildren(), 3);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(ids->at(i)->name(), QStringLiteral("[%1]").arg(i));
            EXPECT_EQ(ids->at(i)->value(), QVariant(QStringLiteral("i=%1").arg(i + 1)));
            EXPECT_EQ(childNames(ids->at(i)), QStringList({"IdentifierType", "NamespaceIndex"}));
        }

        std::unique_ptr<QvoDetailsNode> variants = treeOf("w");
        const QvoDetailsNode* array = nodeAt(variants.get(), "VariantArray");
        EXPECT_EQ(array->value(), QVariant(QStringLiteral("Size: 3")));
        ASSERT_EQ(array->numChildren(), 3);
        // A Variant inside an array has no text of its own; its content is found one level down,
        // after DataType and ArrayType.
        EXPECT_FALSE(array->at(0)->value().isValid());
        EXPECT_EQ(childNames(array->at(0)), QStringList({"DataType", "ArrayType", "Int32"}));
        EXPECT_EQ(nodeAt(array->at(1), "String")->value(), QVariant(QStringLiteral("two")));
        EXPECT_EQ(nodeAt(array->at(2), "Double")->value(), QVariant(3.5));

        std::unique_ptr<QvoDetailsNode> objects = treeOf("x");
        // This path crosses every level at once: the array, its element, the body named by its
        // type, and a property of that body.
        EXPECT_EQ(nodeAt(objects.get(), "ExtensionObjectArray/[0]/Argument/Name")->value(), QVariant(QStringLiteral("n")));
    }
    EXPECT_EQ(UaSharedPayload::liveCount(), payloadsBefore) << "no reference taken or lost";
    // The array is still complete when read through the script after its tree has been destroyed.
    EXPECT_EQ(eval("w.getArraySize()").toInt32(), 3);
}
