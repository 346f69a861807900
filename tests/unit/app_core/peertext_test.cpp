#include "qvopeertext.h"

#include <gtest/gtest.h>

// A peer's words are kept whole up to 4,096 bytes of UTF-8; longer ones are
// cut where a character begins and say how much went, within the 4,096.
TEST(PeerText, WordsBeyond4096BytesAreCutAtACharacterAndMarked)
{
    const QByteArray twoBytes = "\xC3\xA9";        // é
    const QByteArray threeBytes = "\xE4\xB8\xAD";  // 中
    const QByteArray fourBytes = "\xF0\x9F\x98\x80"; // an emoji, a surrogate pair in QString
    const struct
    {
        const char* name;
        QByteArray words;
    } cases[] = {
        {"empty", QByteArray()},
        {"short", "the server is busy"},
        {"4,096 bytes exactly", QByteArray(4096, 'R')},
        {"4,097 bytes", QByteArray(4097, 'R')},
        {"60,000 bytes", QByteArray(60000, 'R')},
        {"two-byte characters", twoBytes.repeated(3000)},
        {"three-byte characters", threeBytes.repeated(2000)},
        {"four-byte characters", fourBytes.repeated(1500)},
        {"one byte, then four-byte characters", "R" + fourBytes.repeated(1500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString kept = qvoPeerText(c.words);
        const QByteArray bytes = kept.toUtf8();
        EXPECT_LE(bytes.size(), MaxPeerTextBytes);
        if (c.words.size() <= MaxPeerTextBytes) {
            EXPECT_EQ(bytes, c.words);
            continue;
        }
        const int mark = bytes.lastIndexOf("\xE2\x80\xA6 (");
        ASSERT_GT(mark, 0) << bytes.right(40).toStdString();
        EXPECT_TRUE(c.words.startsWith(bytes.left(mark))) << "cut within a character";
        EXPECT_EQ(bytes.mid(mark), "\xE2\x80\xA6 (" + QByteArray::number(c.words.size() - mark) + " bytes cut)");
        // No more cut than the character that would not fit.
        EXPECT_GT(mark, MaxPeerTextBytes - 20 - 4);
    }
}
