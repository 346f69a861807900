// The separated-values reader and writer.
#include "../../gui/window/windowtestsupport.h"
#include "qcsvelement.h"
#include "qcsvparser.h"
#include "qcsvrow.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// A file that cannot be opened gives the same empty bytes as an empty one. It is opened without
// the Text flag, so line feeds are compared exactly as written.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // ASSERT_TRUE returns from the function it stands in, so this helper must return void, and the
    // calling test still goes on after a failure. The data is flushed when QFile closes at the end
    // of the scope.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Each row as its elements joined by "|", then "@" and its line numbers.
QStringList dump(const QCsvParser& parser)
{
    QStringList rows;
    for (int i = 0; i < parser.rows(); ++i) {
        const QCsvRow* row = parser.readRow(i);
        QStringList elements;
        for (int column = 0; column < row->columns(); ++column)
            elements << row->elementData(column);
        rows << elements.join('|') + '@' + row->lineNumber();
    }
    return rows;
}

// Each test gets its own temporary folder, so data.csv does not exist until the test itself writes
// it.
class CsvParser : public ::testing::Test
{
protected:
    QString file(const char* name = "data.csv") const { return m_dir.filePath(QLatin1String(name)); }
    QTemporaryDir m_dir;
};
} // namespace

TEST_F(CsvParser, ReadsQuotedSeparatedAndContinuedFields)
{
    const struct
    {
        const char* name;
        QByteArray body; // after the header line
        QStringList rows;
    } cases[] = {
        {"a quoted field holds the separator", "a,\"b,c\",d\n", {"a|b,c|d@2"}},
        {"a doubled quote is one quote", "\"x\"\"y\",z\n", {"x\"y|z@2"}},
        {"a quoted field over three lines", "a,\"one\ntwo\nthree\",b\nnext\n", {"a|one\ntwo\nthree|b@2-4", "next@5"}},
        {"a line ending in the separator", "a,b,\n", {"a|b|@2"}},
        {"a line without separator", "whole line here\n", {"whole line here@2"}},
        {"a quoted field at the start", "\"abc\",d\n", {"abc|d@2"}},
        {"text between closing quote and separator is dropped", "\"a\"x,b\n", {"a|b@2"}},
        {"an empty line is a row without elements", "a\n\nb\n", {"a@2", "@3", "b@4"}},
        {"white space around a quoted field", "  \"a b\"  ,c\n", {"a b|c@2"}},
        {"an empty quoted field", "\"\",x\n", {"|x@2"}},
        {"a quoted field that never closes is dropped", "a,b\nc,\"open\nmore\n", {"a|b@2", "c@3-4"}},
        {"a last line without line feed", "a,b", {"a|b@2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeAll(file(), "h1,h2\n" + c.body);
        QCsvParser parser(file());
        // Reading succeeds for each of these bodies, even for the quoted field that is still open
        // at the end of the file.
        EXPECT_TRUE(parser.readFile());
        EXPECT_EQ(dump(parser), c.rows);
    }
}

TEST_F(CsvParser, HeaderIsSplitWithoutQuotingRules)
{
    writeAll(file(), "\"a\";b;;\"c;d\"\n1;2\n");
    QCsvParser parser(file());
    parser.setSeparator(";");
    ASSERT_TRUE(parser.readFile());
    // The quotes are stripped, but they do not protect the separator: "c;d" becomes two fields,
    // which with a, b and the empty field makes five.
    EXPECT_EQ(parser.header(), (QStringList{"a", "b", "", "c", "d"}));
    EXPECT_EQ(parser.columns(), 5) << "the header's fields, not a row's";
    EXPECT_EQ(parser.readRow(0)->columns(), 2);
}

TEST_F(CsvParser, MultiCharacterSeparator)
{
    writeAll(file(), "h\na::\"b::c\"::d::\n");
    QCsvParser parser(file());
    parser.setSeparator("::");
    ASSERT_TRUE(parser.readFile());
    // The "::" inside the quotes stays in the field, and the one at the line's end adds an empty
    // fourth element.
    EXPECT_EQ(dump(parser), QStringList{"a|b::c|d|@2"});
}

TEST_F(CsvParser, FormatErrorStopsReadingAndKeepsWhatWasRead)
{
    writeAll(file(), "h\nfirst,row\n\"a\"  \nnever read\n");
    QCsvParser parser(file());
    EXPECT_FALSE(parser.readFile());
    EXPECT_EQ(dump(parser), (QStringList{"first|row@2", "a@3"}));
}

TEST_F(CsvParser, EmptyAndMissingFiles)
{
    writeAll(file(), "");
    QCsvParser parser(file());
    EXPECT_TRUE(parser.readFile());
    // An empty file still yields a header with one empty field, whereas a missing file leaves the
    // header without fields.
    EXPECT_EQ(parser.header(), QStringList{""});
    EXPECT_EQ(parser.rows(), 0);

    QCsvParser missing(file("missing.csv"));
    EXPECT_FALSE(missing.readFile());
    EXPECT_TRUE(missing.header().isEmpty());
}

TEST_F(CsvParser, ReadingAppendsUntilCleared)
{
    writeAll(file(), "h\nx\n");
    QCsvParser parser(file());
    ASSERT_TRUE(parser.readFile());
    ASSERT_TRUE(parser.readFile());
    EXPECT_EQ(parser.header(), (QStringList{"h", "h"}));
    EXPECT_EQ(parser.rows(), 2);
    parser.clear();
    EXPECT_EQ(parser.rows(), 0);
    EXPECT_TRUE(parser.header().isEmpty());
}

TEST_F(CsvParser, AccessOutsideTheRowsGivesNothing)
{
    QCsvParser parser(file());
    parser.addRow({"a", "b"});
    EXPECT_EQ(parser.cell(0, 1), "b");
    // The four pairs are one step outside each edge: the row before the first and after the last,
    // then the same for the columns.
    for (const auto& [row, column] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 2}})
        EXPECT_TRUE(parser.cell(row, column).isNull()) << row << ',' << column;
    EXPECT_EQ(parser.readRow(1), nullptr);
    const QCsvRow* row = parser.readRow(0);
    EXPECT_EQ(row->element(2), nullptr);
    EXPECT_EQ(row->element(-1), nullptr);
    EXPECT_EQ(row->lineNumber(), "-1") << "a row not read from a file";
}

TEST_F(CsvParser, WritesQuotedFieldsAndReadsThemBack)
{
    QCsvParser parser(file());
    parser.setSeparator(";");
    parser.setHeader({"one", "t w o", "three"});
    parser.addRow({"a b", "x\"y", ""});
    parser.addRow({"plain", "semi;colon", "line\nbreak"});
    parser.addRow({"tab\there"});
    ASSERT_TRUE(parser.writeFile());
    // A field is quoted when it is empty or holds a blank, tab, quote, separator or line break;
    // "plain" stays bare. The header is written without quotes even for "t w o", and the last row
    // ends without a line feed.
    EXPECT_EQ(readAll(file()), "one;t w o;three\n"
                               "\"a b\";\"x\"\"y\";\"\"\n"
                               "plain;\"semi;colon\";\"line\nbreak\"\n"
                               "\"tab\there\"");

    QCsvParser reader(file());
    reader.setSeparator(";");
    ASSERT_TRUE(reader.readFile());
    EXPECT_EQ(dump(reader), (QStringList{"a b|x\"y|@2", "plain|semi;colon|line\nbreak@3-4", "tab\there@5"}));
}

TEST_F(CsvParser, RawWritingQuotesNothing)
{
    QCsvParser parser(file());
    parser.setHeader({"h"});
    parser.addRow({"a b", "x\"y", ""});
    ASSERT_TRUE(parser.writeFileRaw());
    // The quote is not doubled, and the empty third element shows only as the comma at the end.
    EXPECT_EQ(readAll(file()), "h\na b,x\"y,");
}

TEST_F(CsvParser, AFailedWriteKeepsTheOldFile)
{
    writeAll(file(), "old content");
    QCsvParser parser(file());
    // Without a header writeFile() must fail before it truncates the file, or the old content
    // would be lost.
    EXPECT_FALSE(parser.writeFile()) << "an empty header";
    EXPECT_EQ(readAll(file()), "old content");

    QCsvParser nowhere(m_dir.filePath("missing/folder/data.csv"));
    nowhere.setHeader({"h"});
    EXPECT_FALSE(nowhere.writeFile());
}

TEST_F(CsvParser, CodecsByName)
{
    QCsvParser parser(file());
    EXPECT_EQ(parser.codec(), "UTF-8");
    EXPECT_FALSE(parser.setCodec("no-such-codec"));
    // A refused name leaves the codec set before in place.
    EXPECT_EQ(parser.codec(), "UTF-8");
    ASSERT_TRUE(parser.setCodec("ISO-8859-1"));
    parser.setHeader({QString::fromUtf8("Größe")});
    parser.addRow({QString::fromUtf8("é")});
    ASSERT_TRUE(parser.writeFile());
    // One byte for each character: f6, df and e9. The literal is split before "e" because that
    // letter is a hex digit and would otherwise be read as part of the \xdf escape.
    EXPECT_EQ(readAll(file()), QByteArray("Gr\xf6\xdf" "e\n\xe9"));

    QCsvParser reader(file());
    ASSERT_TRUE(reader.setCodec("latin1"));
    ASSERT_TRUE(reader.readFile());
    EXPECT_EQ(reader.header(), QStringList{QString::fromUtf8("Größe")});
    EXPECT_EQ(reader.cell(0, 0), QString::fromUtf8("é"));
}
