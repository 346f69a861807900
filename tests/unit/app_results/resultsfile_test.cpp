/*
 * Builds result trees in a QvoResultModel, writes them with saveXml, reads them back with loadXml,
 * and checks the text on disk and the tree that returns. The files live in a temporary directory
 * that belongs to the fixture, so tests can reuse names. Good files are checked by tree, display
 * text or raw XML; refused loads and failed saves by what must stay as it was.
 */
#include "localzone.h"
#include "qvobacktraceresultnode.h"
#include "qvoresultmodel.h"
#include "qvoresultnode.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace
{
QvoResultNode* plainNode(const QString& name, const QString& message = QString())
{
    return new QvoResultNode(name, message, true, QvoResultNode::NoStatusCode);
}

// A file that cannot be opened reads as empty. Callers parse the result or look for known text in
// it, so a missing file still fails the test.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncating matters to the loops that rewrite one file per case. The assert returns from this
// helper alone, so the calling test carries on after a failed open. The QFile destructor flushes
// and closes the file.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Everything the results file promises to keep, compared node by node.
void expectSameTree(const QvoResultNode* saved, const QvoResultNode* loaded, const QString& path)
{
    // The asserts end this one call, not the test: they keep a null node or a child index past the
    // end from being used, while siblings are still compared.
    ASSERT_NE(loaded, nullptr) << path.toStdString();
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(loaded->data(column, Qt::DisplayRole).toString(), saved->data(column, Qt::DisplayRole).toString())
            << path.toStdString() << " column " << column;
    EXPECT_EQ(loaded->result(), saved->result()) << path.toStdString();
    const auto* savedTrace = dynamic_cast<const QvoBackTraceResultNode*>(saved);
    const auto* loadedTrace = dynamic_cast<const QvoBackTraceResultNode*>(loaded);
    ASSERT_EQ(savedTrace != nullptr, loadedTrace != nullptr) << path.toStdString();
    if (savedTrace) {
        EXPECT_EQ(loadedTrace->functionName(), savedTrace->functionName());
        EXPECT_EQ(loadedTrace->fileName(), savedTrace->fileName());
        EXPECT_EQ(loadedTrace->lineNumber(), savedTrace->lineNumber());
    }
    // The loop takes its bound from the saved side and indexes the loaded side, so the counts must
    // agree first. The path run/0/1 names the second child of the first child.
    ASSERT_EQ(loaded->childrenCount(), saved->childrenCount()) << path.toStdString();
    for (int i = 0; i < saved->childrenCount(); ++i)
        expectSameTree(saved->child(i), loaded->child(i), path + QLatin1Char('/') + QString::number(i));
}

class ResultsFile : public ::testing::Test
{
protected:
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

    // A run with a test case holding a log with a status code and an error
    // with a two-line back trace; the test case and findings carry timestamps.
    QvoResultNode* addRun(QvoResultModel& model)
    {
        QvoResultNode* run = plainNode(QStringLiteral("Debug Run1"));
        model.add(run, nullptr);
        auto* testCase = new QvoResultNode(QStringLiteral("Read attributes"), QString(), false, 0x80AB0000u);
        model.add(testCase, run);
        // The line break, tab, angle brackets, ampersand and quotes all go into an XML attribute.
        // A parser turns a raw line break or tab there into a space, so they survive only when
        // written as character references.
        testCase->addLog(QStringLiteral("first line\nsecond <line> & \"quotes\"\twith tab"), 0x40920500u, false);
        testCase->addError(QStringLiteral("value mismatch"), nullptr, 0x800A0000u, false);
        // The log went in first, so the error is child 1. Both calls run on the model's own
        // thread, which is why the children are there at once.
        QvoResultNode* error = testCase->child(1);
        // Back-trace nodes as the finding operations make them: Log while detached.
        for (auto* trace : {new QvoBackTraceResultNode(QStringLiteral("Backtrace"), QStringLiteral("check"),
                                                       QStringLiteral("/p/maintree/read.js"), 12, false),
                            new QvoBackTraceResultNode(QStringLiteral("Backtrace"), QString(),
                                                       QStringLiteral("/p/library/helper.js"), 3, true)}) {
            trace->setResult(QvoTestResult::Log);
            model.add(trace, error);
        }
        return run;
    }

    QTemporaryDir m_dir;
};
} // namespace

TEST_F(ResultsFile, AnEmptyModelWritesOnlyTheRootWithItsSchema)
{
    QvoResultModel model;
    ASSERT_TRUE(model.saveXml(path("empty.xml")));
    const QByteArray text = readAll(path("empty.xml"));
    EXPECT_FALSE(text.startsWith("<?xml")) << text.constData();

    QDomDocument document;
    // The second argument turns on namespace processing, which attributeNS needs to find the
    // attribute by its URI. That lookup would accept any prefix, so the raw text is searched below
    // to pin down xsi.
    ASSERT_TRUE(document.setContent(text, true)) << text.constData();
    const QDomElement root = document.documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("UaZelResults"));
    EXPECT_EQ(root.attributeNS(QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"),
                               QStringLiteral("noNamespaceSchemaLocation")),
              QStringLiteral("uazelresults.xsd"));
    EXPECT_TRUE(text.contains("xsi:noNamespaceSchemaLocation=\"uazelresults.xsd\"")) << text.constData();
    EXPECT_FALSE(root.hasChildNodes());
}

TEST_F(ResultsFile, RoundTripKeepsTheWholeTree)
{
    QvoResultModel saved;
    const QvoResultNode* run = addRun(saved);
    ASSERT_TRUE(saved.saveXml(path("results.xml")));

    QvoResultModel loaded;
    QAbstractItemModelTester tester(&loaded, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(loaded.loadXml(path("results.xml")));
    ASSERT_EQ(loaded.getTestRunNumber(), 1);
    expectSameTree(run, loaded.nodeFromIndex(loaded.index(0, 0)), QStringLiteral("run"));
    EXPECT_EQ(loaded.getOverallResult(), QvoTestResult::Error);
    EXPECT_TRUE(loaded.isModified());

    // Timestamps survive to the millisecond, and a missing one stays missing.
    const QvoResultNode* error = run->child(0)->child(1);
    // These read the saved nodes. Since the loaded texts were found equal, they show that a real
    // time was compared for the error and an empty one for its second back-trace node.
    EXPECT_FALSE(error->data(1, Qt::DisplayRole).toString().isEmpty());
    EXPECT_TRUE(error->child(1)->data(1, Qt::DisplayRole).toString().isEmpty());
}

TEST_F(ResultsFile, BackTraceNodesCarryTheirOwnAttributes)
{
    QvoResultModel model;
    addRun(model);
    ASSERT_TRUE(model.saveXml(path("results.xml")));

    QDomDocument document;
    ASSERT_TRUE(document.setContent(readAll(path("results.xml"))));
    // The run is the first ResultNode and the test case its first child. The error comes last in
    // the test case, after the log, and starts with the read.js frame.
    const QDomElement testCase =
        document.documentElement().firstChildElement(QStringLiteral("ResultNode")).firstChildElement();
    EXPECT_EQ(testCase.attribute(QStringLiteral("name")), QStringLiteral("Read attributes"));
    EXPECT_EQ(testCase.attribute(QStringLiteral("status")), QStringLiteral("BadInvalidArgument (0x80ab0000)"));
    EXPECT_EQ(testCase.attribute(QStringLiteral("testresult")), QStringLiteral("0"));
    EXPECT_TRUE(testCase.hasAttribute(QStringLiteral("description")));
    EXPECT_FALSE(testCase.hasAttribute(QStringLiteral("filename")));

    const QDomElement trace = testCase.lastChildElement().firstChildElement();
    EXPECT_EQ(trace.attribute(QStringLiteral("name")), QStringLiteral("Backtrace"));
    EXPECT_EQ(trace.attribute(QStringLiteral("functionname")), QStringLiteral("check"));
    EXPECT_EQ(trace.attribute(QStringLiteral("filename")), QStringLiteral("/p/maintree/read.js"));
    EXPECT_EQ(trace.attribute(QStringLiteral("linenumber")), QStringLiteral("12"));
    EXPECT_EQ(trace.attribute(QStringLiteral("testresult")), QStringLiteral("6"));
    EXPECT_FALSE(trace.hasAttribute(QStringLiteral("description")));
}

TEST_F(ResultsFile, LoadedMessagesAreWrappedAgain)
{
    // 300 characters: wrapped once when recorded, and the wrapped first line
    // ends in its break space, so wrapping it again adds an empty line.
    const QString text = QString(130, QLatin1Char('w')) + QLatin1Char(' ') + QString(169, QLatin1Char('v'));
    QvoResultModel saved;
    saved.add(plainNode(QStringLiteral("run"), text), nullptr);
    ASSERT_TRUE(saved.saveXml(path("wrapped.xml")));

    QvoResultModel loaded;
    ASSERT_TRUE(loaded.loadXml(path("wrapped.xml")));
    // Recording breaks the text after its space, into lines of 131 and 169 characters. The file
    // holds that break, so loading breaks the first line after the same space again and the old
    // break follows, which makes two. The 169 letters offer no space to break at and stay whole
    // both times.
    EXPECT_EQ(saved.data(saved.index(0, 2)).toString(), QString(130, QLatin1Char('w')) + QStringLiteral(" \n") +
                                                            QString(169, QLatin1Char('v')));
    EXPECT_EQ(loaded.data(loaded.index(0, 2)).toString(), QString(130, QLatin1Char('w')) + QStringLiteral(" \n\n") +
                                                              QString(169, QLatin1Char('v')));
}

TEST_F(ResultsFile, ContentOfReadableFilesIsTakenAsItStands)
{
    // The case with the undeclared xsi prefix loads only if the reader leaves namespaces
    // unresolved, since a namespace-aware parser has to reject such a prefix.
    const struct
    {
        const char* what;
        const char* content;
        QStringList names;
        // An int, because a file may hold a number such as 9 that is kept although it is unknown.
        // The others follow QvoTestResult: 1 is Warning, 3 Skipped, 5 Passed. A missing or
        // unreadable number gives Error.
        int result;
    } cases[] = {
        {"missing testresult reads as error", "<UaZelResults><ResultNode name=\"a\"/></UaZelResults>",
         {"a"}, QvoTestResult::Error},
        {"testresult not a number", "<UaZelResults><ResultNode name=\"a\" testresult=\"bad\"/></UaZelResults>",
         {"a"}, QvoTestResult::Error},
        {"unknown result kept", "<UaZelResults><ResultNode name=\"a\" testresult=\"9\"/></UaZelResults>",
         {"a"}, 9},
        {"other elements skipped with their content",
         "<UaZelResults><Other><ResultNode name=\"hidden\"/></Other>"
         "<ResultNode name=\"shown\" testresult=\"5\" extra=\"x\"/></UaZelResults>",
         {"shown"}, QvoTestResult::Passed},
        {"undeclared prefixes are plain names",
         "<UaZelResults xsi:noNamespaceSchemaLocation=\"uazelresults.xsd\">"
         "<ResultNode name=\"a\" testresult=\"1\"/></UaZelResults>",
         {"a"}, QvoTestResult::Warning},
        {"declaration and comments", "<?xml version=\"1.0\"?><!-- c --><UaZelResults>"
                                     "<ResultNode name=\"a\" testresult=\"3\"/><ResultNode name=\"b\" testresult=\"4\"/>"
                                     "</UaZelResults>",
         {"a", "b"}, QvoTestResult::Skipped},
    };
    for (const auto& c : cases) {
        writeFile(path("case.xml"), c.content);
        QvoResultModel model;
        ASSERT_TRUE(model.loadXml(path("case.xml"))) << c.what;
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            names << model.data(model.index(row, 0)).toString();
        EXPECT_EQ(names, c.names) << c.what;
        if (c.result >= 0)
            EXPECT_EQ(model.data(model.index(0, 0), Qt::UserRole).toInt(), c.result) << c.what;
    }
}

// The first child becomes a back-trace node through its name, even though its line number is no
// number and reads as 0. The second has a file name and a line number too, but is called Log, so
// it stays plain and keeps its description as the message.
TEST_F(ResultsFile, BackTraceNodesAreKnownByNameAlone)
{
    writeFile(path("trace.xml"),
              "<UaZelResults><ResultNode name=\"Error\" testresult=\"0\" description=\"d\">"
              "<ResultNode name=\"Backtrace\" filename=\"/a.js\" linenumber=\"x\" testresult=\"6\"/>"
              "<ResultNode name=\"Log\" filename=\"/b.js\" linenumber=\"4\" description=\"plain\"/>"
              "</ResultNode></UaZelResults>");
    QvoResultModel model;
    ASSERT_TRUE(model.loadXml(path("trace.xml")));
    const QvoResultNode* error = model.nodeFromIndex(model.index(0, 0));
    ASSERT_EQ(error->childrenCount(), 2);
    const auto* trace = dynamic_cast<const QvoBackTraceResultNode*>(error->child(0));
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->fileName(), QStringLiteral("/a.js"));
    EXPECT_EQ(trace->lineNumber(), 0);
    EXPECT_EQ(dynamic_cast<const QvoBackTraceResultNode*>(error->child(1)), nullptr);
    EXPECT_EQ(error->child(1)->data(2, Qt::DisplayRole).toString(), QStringLiteral("plain"));
}

TEST_F(ResultsFile, BrokenFilesLeaveTheModelUntouched)
{
    // The 5000 nested nodes are all closed again, so this is well-formed XML and the refusal has
    // to come from its depth.
    QString deep = QStringLiteral("<UaZelResults>");
    deep += QStringLiteral("<ResultNode name=\"n\">").repeated(5000);
    deep += QStringLiteral("</ResultNode>").repeated(5000);
    deep += QStringLiteral("</UaZelResults>");
    const struct
    {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"not XML", "this is not xml"},
        {"empty file", ""},
        {"cut off", "<UaZelResults><ResultNode name=\"a\" testresult=\"0\">"},
        {"broken after good nodes", "<UaZelResults><ResultNode name=\"a\" testresult=\"0\"/><ResultNode></UaZelResults>"},
        {"nested far deeper than any run", deep.toUtf8()},
        {"another root", "<Results><ResultNode name=\"a\" testresult=\"5\"/></Results>"},
    };
    for (const auto& c : cases) {
        // Starting from one run and a cleared flag makes a partial load visible: a good node taken
        // in before the parser met the error would raise the run count to 2, and its result 0
        // would spoil the overall Passed.
        QvoResultModel model;
        model.add(plainNode(QStringLiteral("present")), nullptr);
        model.setModified(false);
        writeFile(path("broken.xml"), c.content);
        QString reason;
        EXPECT_FALSE(model.loadXml(path("broken.xml"), &reason)) << c.what;
        EXPECT_FALSE(reason.isEmpty()) << c.what;
        EXPECT_EQ(model.getTestRunNumber(), 1) << c.what;
        EXPECT_FALSE(model.isModified()) << c.what;
        EXPECT_EQ(model.getOverallResult(), QvoTestResult::Passed) << c.what;
    }
    QvoResultModel model;
    EXPECT_FALSE(model.loadXml(path("does-not-exist.xml")));
}

TEST_F(ResultsFile, LoadingAddsToTheRunsPresent)
{
    QvoResultModel saved;
    addRun(saved);
    ASSERT_TRUE(saved.saveXml(path("results.xml")));

    QvoResultModel model;
    model.add(plainNode(QStringLiteral("Debug Run0")), nullptr);
    // The same file loaded twice adds its run twice: one run present and two loaded make 3, and
    // row 2 is the second copy. Equal names are neither merged nor renamed.
    ASSERT_TRUE(model.loadXml(path("results.xml")));
    ASSERT_TRUE(model.loadXml(path("results.xml")));
    EXPECT_EQ(model.getTestRunNumber(), 3);
    EXPECT_EQ(model.data(model.index(2, 0)).toString(), QStringLiteral("Debug Run1"));
    EXPECT_EQ(model.getOverallResult(), QvoTestResult::Error);
}

TEST_F(ResultsFile, CharactersXmlCannotCarryDoNotSpoilTheFile)
{
    QvoResultModel saved;
    // XML 1.0 cannot hold U+0001, U+0002, U+001F or U+FFFE, not even as character references. One
    // replacement character stands in for each, so the rest of the text keeps its place.
    QvoResultNode* run = plainNode(QStringLiteral("run\x02"));
    saved.add(run, nullptr);
    // The space after \x1f also ends the escape; with "data" right behind it, its leading letters
    // would be read as more hex digits.
    run->addLog(QStringLiteral("binary \x01\x1f data ") + QChar(0xFFFE), QvoResultNode::NoStatusCode, true);
    ASSERT_TRUE(saved.saveXml(path("control.xml")));

    QvoResultModel loaded;
    ASSERT_TRUE(loaded.loadXml(path("control.xml")));
    const QChar replacement(QChar::ReplacementCharacter);
    EXPECT_EQ(loaded.data(loaded.index(0, 0)).toString(), QStringLiteral("run") + replacement);
    EXPECT_EQ(loaded.data(loaded.index(0, 2, loaded.index(0, 0))).toString(),
              QStringLiteral("binary ") + replacement + replacement + QStringLiteral(" data ") + replacement);
}

TEST_F(ResultsFile, AFailedSaveKeepsTheOldFile)
{
    QvoResultModel model;
    addRun(model);
    QString reason;
    EXPECT_FALSE(model.saveXml(path("missing-folder/results.xml"), &reason));
    EXPECT_FALSE(reason.isEmpty());

    const QByteArray old = "<UaZelResults/>\n";
    writeFile(path("results.xml"), old);
    // The file system refuses every byte past a small size, as a full disk would.
    struct rlimit saved;
    // The limit covers the whole process. Lowering just the soft limit leaves the hard one alone,
    // so the old value can be set again without privileges.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error that saveXml can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Room enough for the 16 bytes of the old file, but far too little for the run being saved.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is kept and checked once the limit and the handler are back, since test output
    // redirected to a file would fall under the limit too.
    const bool written = model.saveXml(path("results.xml"));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(readAll(path("results.xml")), old);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("results.xml")})
        << "no temporary file is left behind";
}

// A results file keeps the times it holds as their text: a local time the
// zone it is read in does not have (the hour a clock skips in spring) and
// text that is no time at all come back unchanged.
TEST_F(ResultsFile, TimestampsKeepTheirText)
{
    // Clocks in this zone jump from 02:00 to 03:00 on the day of the first node, so its 02:30 does
    // not exist and a conversion to local time and back could shift it. The zone object stays
    // alive through both load and save.
    kelvo::LocalZone zone("Europe/Berlin");
    const QByteArray content = "<UaZelResults>\n"
                               " <ResultNode name=\"gap\" timestamp=\"2026-03-29 02:30:00.000\" status=\"\" testresult=\"5\" description=\"\"/>\n"
                               " <ResultNode name=\"plain\" timestamp=\"2026-07-01 12:00:00.123\" status=\"\" testresult=\"5\" description=\"\"/>\n"
                               " <ResultNode name=\"text\" timestamp=\"yesterday\" status=\"\" testresult=\"5\" description=\"\"/>\n"
                               " <ResultNode name=\"none\" timestamp=\"\" status=\"\" testresult=\"5\" description=\"\"/>\n"
                               "</UaZelResults>\n";
    writeFile(path("times.xml"), content);
    QvoResultModel model;
    ASSERT_TRUE(model.loadXml(path("times.xml")));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("2026-03-29 02:30:00.000"));
    ASSERT_TRUE(model.saveXml(path("saved.xml")));
    const QByteArray saved = readAll(path("saved.xml"));
    // The empty timestamp is searched for together with its name, to tie it to the right node.
    // This relies on the timestamp being written right after the name.
    for (const char* timestamp : {"timestamp=\"2026-03-29 02:30:00.000\"", "timestamp=\"2026-07-01 12:00:00.123\"",
                                  "timestamp=\"yesterday\"", "name=\"none\" timestamp=\"\""})
        EXPECT_TRUE(saved.contains(timestamp)) << timestamp << "\n" << saved.toStdString();
}
