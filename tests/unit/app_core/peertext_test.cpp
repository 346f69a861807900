#include "qvopeertext.h"

#include <QList>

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

// What the peer's bytes decode to is what is bounded: a byte that begins no
// character costs the three bytes of U+FFFD, so 4,096 of them are cut too,
// and the mark counts the peer's bytes that went.
TEST(PeerText, BytesThatAreNoUtf8AreCutAfterDecoding)
{
    const QByteArray replacement = "\xEF\xBF\xBD";
    const struct
    {
        const char* name;
        QByteArray words;
        QByteArray decoded; // whole, as it reads before any cut
    } cases[] = {
        {"4,096 bytes 0xFF", QByteArray(4096, '\xFF'), replacement.repeated(4096)},
        {"a short run of invalid bytes", "ok \xFF\xFE!", "ok " + replacement.repeated(2) + "!"},
        {"overlong, surrogate and cut-short forms", "\xC0\xAF" "\xED\xA0\x80" "\xE4\xB8",
         replacement.repeated(7)},
        {"1,400 invalid bytes: 4,200 decoded", QByteArray(1400, '\x80'), replacement.repeated(1400)},
        {"valid and invalid mixed", QByteArray("\xE4\xB8\xAD" "\xFF").repeated(1000),
         ("\xE4\xB8\xAD" + replacement).repeated(1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = qvoPeerText(c.words).toUtf8();
        EXPECT_LE(bytes.size(), MaxPeerTextBytes);
        if (c.decoded.size() <= MaxPeerTextBytes) {
            EXPECT_EQ(bytes, c.decoded);
            continue;
        }
        const int mark = bytes.lastIndexOf("\xE2\x80\xA6 (");
        ASSERT_GT(mark, MaxPeerTextBytes - 20 - 6) << bytes.right(40).toStdString();
        EXPECT_TRUE(c.decoded.startsWith(bytes.left(mark))) << "cut where a character begins";
        // The peer's bytes that the kept text stands for, and those cut.
        const int kept = c.words.size() - bytes.mid(mark + 5).split(' ').first().toInt();
        EXPECT_EQ(qvoPeerText(c.words.left(kept)).toUtf8(), bytes.left(mark));
        EXPECT_TRUE(bytes.endsWith(" bytes cut)")) << bytes.right(40).toStdString();
    }
}

// A copy that says more around the peer's words gives them less room.
TEST(PeerText, ASmallerBoundCutsSooner)
{
    const QByteArray words(3000, 'R');
    EXPECT_EQ(qvoPeerText(words, 3000).toUtf8(), words);
    const QByteArray cut = qvoPeerText(words, 1000).toUtf8();
    EXPECT_LE(cut.size(), 1000);
    EXPECT_TRUE(cut.endsWith(" bytes cut)")) << cut.right(40).toStdString();
    EXPECT_EQ(cut.count('R') + cut.mid(cut.lastIndexOf('(') + 1).split(' ').first().toInt(), 3000);
}
