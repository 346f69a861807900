#include "qvopeertext.h"

#include <QList>
#include <QSet>

#include <utility>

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

// In the copy a person or a log reads, no character of the peer's can move
// the cursor, end a line, drive a terminal or reorder what it shows: each
// control but the tab is an escape, and the peer's own backslash is doubled
// so that no escape can be forged or read two ways.
TEST(PeerText, ControlCharactersAreEscapedAndTheEscapesReadOneWay)
{
    const struct
    {
        const char* name;
        QByteArray words;
        QByteArray shown;
    } cases[] = {
        {"a terminal's title, clear and colour",
         "\x1b]0;TITLE\x07\x1b[2J\x1b[31mred", "\\x1b]0;TITLE\\x07\\x1b[2J\\x1b[31mred"},
        {"a line overwritten and a line of its own", "ok\r kelvo: OVERWRITTEN\nError: forged",
         "ok\\r kelvo: OVERWRITTEN\\nError: forged"},
        {"zero bytes", QByteArray("nul\0inside\0", 11), "nul\\x00inside\\x00"},
        {"the other C0 controls and DEL", "\x01\x08\x0b\x0c\x1f\x7f", "\\x01\\x08\\x0b\\x0c\\x1f\\x7f"},
        {"C1 controls", "\xc2\x80 \xc2\x9b" "31m \xc2\x9f", "\\x80 \\x9b31m \\x9f"},
        {"line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\\u2028b\\u2029"},
        {"a right-to-left override showing a status reversed", "status: \xe2\x80\xae" "dooG", "status: \\u202edooG"},
        {"a zero width space and a byte order mark", "a\xe2\x80\x8b" "b\xef\xbb\xbf" "c", "a\\u200bb\\ufeffc"},
        {"the Arabic letter mark and isolates", "x\xd8\x9c" "\xe2\x81\xa6" "a\xe2\x81\xa9", "x\\u061c\\u2066a\\u2069"},
        {"the neighbours of those stay", "\xd8\x9b\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xef\xbb\xbe",
         "\xd8\x9b\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xef\xbb\xbe"},
        {"a tab stays", "a\tb", "a\tb"},
        {"a backslash is doubled", "C:\\temp\\x1b", "C:\\\\temp\\\\x1b"},
        {"characters next to controls stay", "\xc2\xa0\xc3\xa9\x1b\xe4\xb8\xad", "\xc2\xa0\xc3\xa9\\x1b\xe4\xb8\xad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qvoPeerText(c.words).toUtf8(), c.shown);
    }

    // Every control there is: none is left, each becomes an escape of its own.
    QString every;
    for (uint code = 0; code < 0xA0; ++code)
        every += QChar(code);
    every += QChar(0x2028);
    every += QChar(0x2029);
    const QString shown = qvoPeerText(every.toUtf8());
    for (const QChar character : shown)
        EXPECT_TRUE(character == QLatin1Char('\t') || (character.category() != QChar::Other_Control
                                                        && character != QChar::LineSeparator
                                                        && character != QChar::ParagraphSeparator))
            << "U+" << QString::number(character.unicode(), 16).toStdString();
    QSet<QString> escapes;
    for (const QChar character : every)
        escapes.insert(qvoPeerText(QString(character).toUtf8()));
    EXPECT_EQ(escapes.size(), every.size());
}

// Characters that change how a line reads without showing themselves (the
// bidirectional controls, which can make a terminal show a line reversed,
// and the invisible format characters) are each an escape of four hex digits
// in the copy a person or a log reads, counted as its six bytes and never
// split by a cut, and kept as they came in the client's copy.
TEST(PeerText, BidirectionalAndInvisibleFormatCharactersAreEscapedAsFourHexDigits)
{
    QList<uint> every{0x061C, 0xFEFF};
    for (const auto& range : {std::pair<uint, uint>{0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x2064},
                              {0x2066, 0x2069}})
        for (uint code = range.first; code <= range.second; ++code)
            every << code;
    for (const uint code : every) {
        const QByteArray character = QString(QChar(static_cast<ushort>(code))).toUtf8();
        EXPECT_EQ(qvoPeerText(character), QStringLiteral("\\u%1").arg(code, 4, 16, QLatin1Char('0')))
            << "U+" << QString::number(code, 16).toStdString();
        EXPECT_EQ(qvoPeerText(character, MaxPeerTextBytes, QvoPeerTextForm::Verbatim).toUtf8(), character);
    }

    const QByteArray words = QByteArray("\xe2\x80\xae").repeated(2000);
    const QByteArray shown = qvoPeerText(words).toUtf8();
    EXPECT_LE(shown.size(), MaxPeerTextBytes);
    const int mark = shown.lastIndexOf("\xE2\x80\xA6 (");
    ASSERT_GT(mark, MaxPeerTextBytes - 20 - 12) << shown.right(40).toStdString();
    EXPECT_EQ(mark % 6, 0);
    EXPECT_EQ(shown.left(mark), QByteArray("\\u202e").repeated(mark / 6));
    EXPECT_EQ(shown.mid(mark), "\xE2\x80\xA6 (" + QByteArray::number(words.size() - mark / 6 * 3) + " bytes cut)");
}

// The escapes count against the bound as what they are written as: a cut
// never splits one, and the mark counts the peer's bytes that went.
TEST(PeerText, EscapesAreCutWholeAndCountAgainstTheBound)
{
    const QByteArray words = QByteArray("\x1b[2J\r\n").repeated(1000);
    const QByteArray shown = qvoPeerText(words).toUtf8();
    EXPECT_LE(shown.size(), MaxPeerTextBytes);
    const int mark = shown.lastIndexOf("\xE2\x80\xA6 (");
    ASSERT_GT(mark, MaxPeerTextBytes - 20 - 8) << shown.right(40).toStdString();
    const QByteArray kept = shown.left(mark);
    const int cut = shown.mid(mark + 5).split(' ').first().toInt();
    EXPECT_EQ(qvoPeerText(words.left(words.size() - cut)).toUtf8(), kept) << "cut where an escape begins";
    EXPECT_EQ(kept.count('\x1b') + kept.count('\r') + kept.count('\n'), 0);
}

// The copy handed on to a client keeps every character as the real server
// sent it, zero bytes and controls too, and decodes and cuts as the others.
TEST(PeerText, TheVerbatimFormKeepsControlsAndStillDecodesAndCuts)
{
    const QByteArray words("\x1b]0;T\x07 nul\0inside\r\n\xc2\x9b\xff", 22);
    EXPECT_EQ(qvoPeerText(words, MaxPeerTextBytes, QvoPeerTextForm::Verbatim).toUtf8(),
              QByteArray("\x1b]0;T\x07 nul\0inside\r\n\xc2\x9b\xef\xbf\xbd", 24));
    const QByteArray cut = qvoPeerText(QByteArray(3000, '\0'), 1000, QvoPeerTextForm::Verbatim).toUtf8();
    EXPECT_LE(cut.size(), 1000);
    EXPECT_EQ(cut.count('\0') + cut.mid(cut.lastIndexOf('(') + 1).split(' ').first().toInt(), 3000);
}
