/*
 * Checks that node id text is parsed and printed back in its normal form. A table pairs inputs
 * with the expected text and namespace index, and a second test changes the index of a parsed id
 * and prints it again.
 */
#include "qvonodeidtext.h"

#include <gtest/gtest.h>

TEST(NodeIdText, ParsesAndPrintsLikeTheNodeIdWrapper)
{
    // The index wraps at 16 bits: 65537 - 65536 = 1, so ns=65537 prints as ns=1. Numeric ids must
    // fit 32 bits: 4294967295 is accepted and one more is not. Malformed byte strings still parse,
    // but print as b=NULL.
    const struct
    {
        const char* text;
        const char* printed; // nullptr: does not parse
        int namespaceIndex;
    } cases[] = {
        {"i=5", "i=5", 0},
        {"ns=0;i=5", "i=5", 0},
        {"NS=2;i=5", "ns=2;i=5", 2},
        {"ns=2;I=5", nullptr, 0},
        {"x=5", nullptr, 0},
        {"ns=2;", nullptr, 0},
        {"ns=x;i=5", nullptr, 0},
        {"ns=65537;i=1", "ns=1;i=1", 1},
        {"ns=99999999999;i=1", "i=1", 0},
        {"i=4294967295", "i=4294967295", 0},
        {"i=4294967296", nullptr, 0},
        {"i=abc", nullptr, 0},
        {"s=", "s=", 0},
        {"ns=3;s=Demo;Static=1", "ns=3;s=Demo;Static=1", 3},
        {"ns=1;s=a\nb", "ns=1;s=a\nb", 1},
        {"g=72962b91-fa75-4ae6-8d28-b404dc7daf63", "g=72962b91-fa75-4ae6-8d28-b404dc7daf63", 0},
        {"g={72962b91-fa75-4ae6-8d28-b404dc7daf63}", "g=72962b91-fa75-4ae6-8d28-b404dc7daf63", 0},
        {"g=72962B91-FA75-4AE6-8D28-B404DC7DAF63", nullptr, 0},
        {"ns=0;g=72962B91-FA75-4AE6-8D28-B404DC7DAF63", "g=72962b91-fa75-4ae6-8d28-b404dc7daf63", 0},
        {"ns=1;g=72962b91-fa75-4ae6-8d28-b404dc7daf63", "ns=1;g=72962b91-fa75-4ae6-8d28-b404dc7daf63", 1},
        {"g=not-a-guid", nullptr, 0},
        {"b=0x0a1b", "b=0x0A1B", 0},
        {"ns=4;b=0X0a", "ns=4;b=0x0A", 4},
        {"b=xyz", "b=NULL", 0},
        {"b=0x123", "b=NULL", 0},
        {"b=0x0a\n", "b=NULL", 0},
        {"", nullptr, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const std::unique_ptr<QvoNodeIdText> nodeId = QvoNodeIdText::fromString(QString::fromUtf8(c.text));
        if (!c.printed)
        {
            EXPECT_EQ(nodeId, nullptr);
            continue;
        }
        // Ends the test before a null pointer is used; the trace above names the input.
        ASSERT_NE(nodeId, nullptr);
        EXPECT_EQ(nodeId->toString().toStdString(), c.printed);
        EXPECT_EQ(nodeId->getNamespaceIndex(), c.namespaceIndex);
    }
}

TEST(NodeIdText, NewNamespaceIndexChangesOnlyThePrefix)
{
    std::unique_ptr<QvoNodeIdText> nodeId = QvoNodeIdText::fromString(QStringLiteral("ns=1;s=Demo.Int32"));
    ASSERT_NE(nodeId, nullptr);
    nodeId->setNamespaceIndex(2);
    EXPECT_EQ(nodeId->toString(), QStringLiteral("ns=2;s=Demo.Int32"));
    // Index 0 is the default and has no prefix, so "ns=2;" disappears instead of becoming "ns=0;".
    nodeId->setNamespaceIndex(0);
    EXPECT_EQ(nodeId->toString(), QStringLiteral("s=Demo.Int32"));
}
