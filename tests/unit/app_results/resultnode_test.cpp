/*
 * Checks what a QvoResultNode shows in its four columns, how findings added below it worsen the
 * results above, and how script back traces become child nodes. The helpers read a column as
 * display text, so most checks compare exactly what a user would see. Tests of the overall result
 * put the node into a QvoResultModel first, because the findings pass their result up through the
 * parents to it. The script tests run a real QScriptEngine and compare the trace nodes with the
 * lines of the small scripts, so the line breaks inside those scripts matter.
 */
#include "localzone.h"
#include "qvobacktraceresultnode.h"
#include "qvoresultmodel.h"
#include "qvoresultnode.h"

#include <QColor>
#include <QDateTime>
#include <QScriptContext>
#include <QScriptEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace
{
QString shown(const QvoResultNode& node, int column)
{
    return node.data(column, Qt::DisplayRole).toString();
}

// The text goes through the constructor, which does the wrapping; setData() would store it as it
// is. Column 2 is the message.
QString message(const QString& text)
{
    return shown(QvoResultNode(QStringLiteral("Log"), text, true, QvoResultNode::NoStatusCode), 2);
}

QString repeat(char c, int count)
{
    return QString(count, QLatin1Char(c));
}
} // namespace

TEST(ResultNode, MessagesAreWrappedAfterTheFirstWhitespaceFromColumn120)
{
    // Positions count from 0 within a line. With 122 letters the space sits at position 122, past
    // the limit, so the break follows it and "bb" starts the next line. With 120 letters the space
    // at position 120 is the first that can break, and counting starts again after it. A space at
    // position 50 is too early, and text without whitespace is never cut. Empty lines are dropped
    // from the input, but one that the wrapping itself produces stays, as the last two cases show.
    const struct
    {
        const char* what;
        QString input;
        QString expected;
    } cases[] = {
        {"blank lines dropped", QStringLiteral("first\n\n\nsecond\n"), QStringLiteral("first\nsecond")},
        {"only a line break", QStringLiteral("\n"), QString()},
        {"120 characters stay", repeat('a', 120), repeat('a', 120)},
        {"125 characters, space at 122", repeat('a', 122) + QStringLiteral(" bb"),
         repeat('a', 122) + QStringLiteral(" \nbb")},
        {"space before column 120 does not break", repeat('a', 50) + QStringLiteral(" ") + repeat('b', 100),
         repeat('a', 50) + QStringLiteral(" ") + repeat('b', 100)},
        {"300 characters without whitespace", repeat('x', 300), repeat('x', 300)},
        {"every segment measured from the last break", (repeat('a', 120) + QStringLiteral(" ")).repeated(3) + "b",
         (repeat('a', 120) + QStringLiteral(" \n")).repeated(3) + "b"},
        {"a tab is whitespace", repeat('a', 121) + QStringLiteral("\tb"), repeat('a', 121) + QStringLiteral("\t\nb")},
        {"break at the last character leaves an empty line", repeat('a', 130) + QStringLiteral(" \nnext"),
         repeat('a', 130) + QStringLiteral(" \n\nnext")},
        {"message ending in such a line ends in a break", repeat('a', 130) + QStringLiteral(" "),
         repeat('a', 130) + QStringLiteral(" \n")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(message(c.input), c.expected) << c.what;
}

TEST(ResultNode, ShowsNameTimestampMessageAndStatusText)
{
    // Taken before the node is built, so that its creation time must lie between this moment and
    // the later check. Both the clock value and the shown text have milliseconds, so parsing the
    // text loses nothing that could upset the comparison.
    const QDateTime before = QDateTime::currentDateTime();
    // Here the third argument is false, so the node records its creation time; with true, column 1
    // stays empty, as the last check of this test shows.
    const QvoResultNode node(QStringLiteral("Error"), QStringLiteral("went wrong"), false, 0x800A0000u);
    const QDateTime shownTime =
        QDateTime::fromString(shown(node, 1), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));

    EXPECT_EQ(shown(node, 0), QStringLiteral("Error"));
    ASSERT_TRUE(shownTime.isValid()) << shown(node, 1).toStdString();
    EXPECT_GE(shownTime, before);
    EXPECT_LE(shownTime, QDateTime::currentDateTime());
    EXPECT_EQ(shown(node, 2), QStringLiteral("went wrong"));
    EXPECT_EQ(shown(node, 3), QStringLiteral("BadTimeout (0x800a0000)"));
    // The tooltip repeats the full text of the column, also for the timestamp and the status.
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(node.data(column, Qt::ToolTipRole), node.data(column, Qt::DisplayRole)) << column;
    EXPECT_FALSE(node.data(4, Qt::DisplayRole).isValid());
    EXPECT_FALSE(node.data(0, Qt::EditRole).isValid());

    // Status 0 is a real code and is shown as Good. NoStatusCode is a separate value meaning that
    // there is nothing to show.
    EXPECT_EQ(shown(QvoResultNode(QString(), QString(), true, 0), 3), QStringLiteral("Good (0x00000000)"));
    EXPECT_EQ(shown(QvoResultNode(QString(), QString(), true, QvoResultNode::NoStatusCode), 3), QString());
    EXPECT_EQ(shown(QvoResultNode(QString(), QString(), true, 0u), 1), QString());
}

// The time is kept in UTC and shown in local time: the text is the local
// wall-clock time of the moment, also on both sides of a change to or from
// daylight-saving time and for times read from a results file.
TEST(ResultNode, TimestampsShowTheLocalTimeOfTheirMoment)
{
    // The expected texts are wall-clock times in Berlin, so this zone has to be in force before
    // any node converts a time, whatever zone the machine uses.
    kelvo::LocalZone zone("Europe/Berlin");
    // At this moment the clocks go from 02:00 to 03:00. One millisecond earlier the offset is one
    // hour and 00:59:59.999 UTC shows as 01:59:59.999; from here on it is two hours, so 01:00 UTC
    // shows as 03:00.
    const QDateTime spring(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC);
    // Here the clocks go back from 03:00 to 02:00, so the later of two neighbouring moments shows
    // the earlier time: 02:59:59.999 is followed by 02:00:00.000.
    const QDateTime autumn(QDate(2026, 10, 25), QTime(1, 0), Qt::UTC);
    // Besides both sides of each change, the table has a summer time with a two-hour offset and
    // milliseconds that need leading zeros, and a date before 1970, whose count of milliseconds
    // since the epoch is negative.
    const struct
    {
        QDateTime moment;
        const char* text;
    } cases[] = {
        {spring.addMSecs(-1), "2026-03-29 01:59:59.999"}, {spring, "2026-03-29 03:00:00.000"},
        {autumn.addMSecs(-1), "2026-10-25 02:59:59.999"}, {autumn, "2026-10-25 02:00:00.000"},
        {QDateTime(QDate(2026, 7, 1), QTime(12, 0, 0, 5), Qt::UTC), "2026-07-01 14:00:00.005"},
        {QDateTime(QDate(1960, 1, 1), QTime(0, 0), Qt::UTC), "1960-01-01 01:00:00.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QvoResultNode node(QStringLiteral("Log"), QString(), true, QvoResultNode::NoStatusCode);
        node.setTimestamp(c.moment);
        EXPECT_EQ(shown(node, 1), QLatin1String(c.text));
        // Read back from its text, as the results file gives it.
        QvoResultNode read(QStringLiteral("Log"), QString(), true, QvoResultNode::NoStatusCode);
        // The text carries no zone, so it is parsed as local time. On the autumn day 02:00 happens
        // twice and the text cannot say which is meant, but either reading shows the same text
        // again.
        read.setTimestamp(QDateTime::fromString(QLatin1String(c.text), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        EXPECT_EQ(shown(read, 1), QLatin1String(c.text));
    }
    // No time, or one a file could not give (a local time that never was), shows nothing.
    QvoResultNode none(QStringLiteral("Log"), QString(), true, QvoResultNode::NoStatusCode);
    // 02:30 lies in the hour from 02:00 to 03:00 that the spring change skips.
    none.setTimestamp(QDateTime::fromString(QStringLiteral("2026-03-29 02:30:00.000"), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    EXPECT_EQ(shown(none, 1), QString());
}

TEST(ResultNode, IconColourAndIntegerFollowTheResult)
{
    QvoResultNode node(QStringLiteral("n"), QString(), true, QvoResultNode::NoStatusCode);
    // The known results are 0 to 6; -1 and 7 probe just outside both ends.
    for (int result = -1; result <= 7; ++result) {
        node.setTestResult(static_cast<QvoTestResult::TestResult>(result));
        const bool known = result >= 0 && result <= 6;
        const QIcon icon = node.data(0, Qt::DecorationRole).value<QIcon>();
        EXPECT_EQ(!icon.isNull(), known) << result;
        // A QIcon made from an image that cannot be loaded need not be null, so a pixmap is drawn
        // as well to prove that there is a picture.
        if (known)
            EXPECT_FALSE(icon.pixmap(16, 16).isNull()) << result;
        // Only NotImplemented is blue. Unknown results get black like the others, so they stay
        // readable although they have no icon.
        const QColor expected = result == QvoTestResult::NotImplemented ? QColor(Qt::blue) : QColor(Qt::black);
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(node.data(column, Qt::ForegroundRole).value<QColor>(), expected) << result;
        // The number comes back unchanged even when it is no known result; only column 0 offers
        // it, and the same goes for the icon.
        EXPECT_EQ(node.data(0, Qt::UserRole).toInt(), result);
        EXPECT_FALSE(node.data(1, Qt::UserRole).isValid());
        EXPECT_FALSE(node.data(1, Qt::DecorationRole).isValid());
    }
}

TEST(ResultNode, SetDataTakesOnlyConvertibleValuesOfTheKnownRoles)
{
    QvoResultNode node(QStringLiteral("old"), QStringLiteral("old message"), true, QvoResultNode::NoStatusCode);
    // The space at position 130 is where the constructor would break the line, so this text shows
    // whether setData() wraps as well.
    const QString longMessage = repeat('m', 130) + QStringLiteral(" tail");

    EXPECT_TRUE(node.setData(0, QStringLiteral("name"), Qt::DisplayRole));
    EXPECT_TRUE(node.setData(2, longMessage, Qt::DisplayRole));
    EXPECT_TRUE(node.setData(3, QStringLiteral("status"), Qt::DisplayRole));
    // A time without a zone counts as local, so it is shown with the same digits in every time
    // zone.
    EXPECT_TRUE(node.setData(1, QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15, 16)), Qt::DisplayRole));
    // The number 3 stands for Skipped, as result() confirms below.
    EXPECT_TRUE(node.setData(0, 3, Qt::UserRole));
    EXPECT_EQ(shown(node, 0), QStringLiteral("name"));
    EXPECT_EQ(shown(node, 1), QStringLiteral("2024-02-29 13:14:15.016"));
    EXPECT_EQ(shown(node, 2), longMessage) << "setData stores the message unwrapped";
    EXPECT_EQ(shown(node, 3), QStringLiteral("status"));
    EXPECT_EQ(node.result(), QvoTestResult::Skipped);

    // Column 4, which does not exist, is included; EditRole is refused in every one, so the tree
    // cannot be edited in place.
    for (int column = 0; column < 5; ++column)
        EXPECT_FALSE(node.setData(column, QStringLiteral("edit"), Qt::EditRole)) << column;
    EXPECT_FALSE(node.setData(4, QStringLiteral("x"), Qt::DisplayRole));
    // An invalid QVariant is refused and does not empty the name. The next two calls offer text
    // that does not convert to a number or a date.
    EXPECT_FALSE(node.setData(0, QVariant(), Qt::DisplayRole));
    EXPECT_FALSE(node.setData(0, QStringLiteral("not a number"), Qt::UserRole));
    EXPECT_FALSE(node.setData(1, QStringLiteral("not a date"), Qt::DisplayRole));
    // A result number belongs to column 0 only, so even a valid integer is refused here.
    EXPECT_FALSE(node.setData(1, 5, Qt::UserRole));
    // A refused call leaves the earlier value in place, so neither the name, the time nor the
    // result has changed.
    EXPECT_EQ(shown(node, 0), QStringLiteral("name"));
    EXPECT_EQ(shown(node, 1), QStringLiteral("2024-02-29 13:14:15.016"));
    EXPECT_EQ(node.result(), QvoTestResult::Skipped);
}

TEST(ResultNode, ChildrenAreKeptInOrderAndIndexesAreChecked)
{
    QvoResultNode parent(QStringLiteral("p"), QString(), true, QvoResultNode::NoStatusCode);
    auto* first = new QvoResultNode(QStringLiteral("1"), QString(), true, QvoResultNode::NoStatusCode);
    auto* second = new QvoResultNode(QStringLiteral("2"), QString(), true, QvoResultNode::NoStatusCode);
    auto* front = new QvoResultNode(QStringLiteral("0"), QString(), true, QvoResultNode::NoStatusCode);
    // Held by a unique_ptr because no parent ever accepts it: both attempts to add it fail and its
    // parent() stays null, so the test has to delete it.
    std::unique_ptr<QvoResultNode> refused(
        new QvoResultNode(QStringLiteral("x"), QString(), true, QvoResultNode::NoStatusCode));

    // Both -1 and the current number of children append; 0 puts the node in front. The three calls
    // give the order front, first, second.
    EXPECT_TRUE(parent.addChild(first, -1));
    EXPECT_TRUE(parent.addChild(second, parent.childrenCount()));
    EXPECT_TRUE(parent.addChild(front, 0));
    // With three children the highest allowed position is 3, so 4 is refused. Of the negative
    // positions only -1 has a meaning, so -2 is refused too.
    EXPECT_FALSE(parent.addChild(refused.get(), parent.childrenCount() + 1));
    EXPECT_FALSE(parent.addChild(refused.get(), -2));
    EXPECT_FALSE(parent.addChild(nullptr, -1));

    ASSERT_EQ(parent.childrenCount(), 3);
    EXPECT_TRUE(parent.hasChildren());
    EXPECT_EQ(parent.lstChildren(), (QList<QvoResultNode*>{front, first, second}));
    EXPECT_EQ(second->row(), 2);
    EXPECT_EQ(second->parent(), &parent);
    // A node without a parent has no position among siblings and reports row 0.
    EXPECT_EQ(parent.row(), 0);
    EXPECT_EQ(parent.child(-1), nullptr);
    EXPECT_EQ(parent.child(parent.childrenCount()), nullptr);
    EXPECT_EQ(refused->parent(), nullptr);

    EXPECT_FALSE(parent.removeChild(3));
    EXPECT_FALSE(parent.removeChild(-1));
    // Removes first, the middle one of the three. Its pointer is not used after this line.
    EXPECT_TRUE(parent.removeChild(1));
    EXPECT_EQ(parent.lstChildren(), (QList<QvoResultNode*>{front, second}));
    EXPECT_EQ(parent.columnCount(), 4);
}

TEST(ResultNode, WorseResultsSpreadToEveryAncestorAndBetterOnesStay)
{
    QvoResultModel model;
    auto* run = new QvoResultNode(QStringLiteral("Run"), QString(), true, QvoResultNode::NoStatusCode);
    auto* testCase = new QvoResultNode(QStringLiteral("Case"), QString(), true, QvoResultNode::NoStatusCode);
    model.add(run, nullptr);
    model.add(testCase, run);
    // Checks the case, its run and the model together, since a finding has to reach all three
    // levels.
    const auto expectResults = [&](QvoTestResult::TestResult expected, const char* step) {
        EXPECT_EQ(testCase->result(), expected) << step;
        EXPECT_EQ(run->result(), expected) << step;
        EXPECT_EQ(model.getOverallResult(), expected) << step;
    };

    // The new child has the result Log, but that does not count as worse than Passed, so nothing
    // above it changes.
    testCase->addLog(QStringLiteral("log"), QvoResultNode::NoStatusCode, true);
    expectResults(QvoTestResult::Passed, "a log keeps Passed");
    EXPECT_EQ(testCase->child(0)->result(), QvoTestResult::Log);

    // Created after the log was added, so it records only the signals that the warning and later
    // steps cause.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    testCase->addWarning(QStringLiteral("warn"), nullptr, QvoResultNode::NoStatusCode, true);
    expectResults(QvoTestResult::Warning, "warning");
    // Looks through the recorded signals for one whose first index is column 0 of the node, since
    // that is the column with the icon. It reads the spy at the time of the call, so it must be
    // called before further findings add signals of their own.
    const auto announced = [&](QvoResultNode* node) {
        for (const QList<QVariant>& args : changed) {
            const QModelIndex index = args.at(0).toModelIndex();
            if (model.nodeFromIndex(index) == node && index.column() == 0)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(announced(run) && announced(testCase)) << "the icons of the ancestors change";

    testCase->addError(QStringLiteral("err"), nullptr, QvoResultNode::NoStatusCode, true);
    expectResults(QvoTestResult::Error, "error");

    // The case has the log at 0, the warning at 1 and the error at 2.
    QvoResultNode* error = testCase->child(2);
    error->setResult(QvoTestResult::Passed);
    EXPECT_EQ(error->result(), QvoTestResult::Passed);
    expectResults(QvoTestResult::Error, "a better result changes that node alone");

    // A warning is milder than the error that the case already has, so the call changes nothing.
    // Results spread upwards only when they are worse.
    testCase->propagateResult(QvoTestResult::Warning);
    EXPECT_EQ(testCase->result(), QvoTestResult::Error) << "propagateResult never raises";
}

TEST(ResultNode, FindingsCarryTheirNamesResultsAndStatusTexts)
{
    QvoResultModel model;
    auto* testCase = new QvoResultNode(QStringLiteral("Case"), QString(), true, QvoResultNode::NoStatusCode);
    model.add(testCase, nullptr);
    // A log may carry a bad status: the status is only shown and does not affect the result of the
    // finding.
    testCase->addLog(QStringLiteral("l"), 0x800A0000u, true);
    testCase->addWarning(QStringLiteral("w"), nullptr, QvoResultNode::NoStatusCode, true);
    testCase->addError(QStringLiteral("e"), nullptr, 0u, true);
    testCase->addSkipped(QStringLiteral("s"), QvoResultNode::NoStatusCode, true);
    testCase->addNotImplemented(QStringLiteral("ni"), QvoResultNode::NoStatusCode, true);
    // The only finding added with false, so the only one that gets a timestamp; the check on i < 5
    // below relies on it being the last.
    testCase->addNotSupported(QStringLiteral("ns"), QvoResultNode::NoStatusCode, false);

    // In the order of the calls above, because the findings are matched by position. An empty
    // status text stands for NoStatusCode, while the error's status 0 is shown as Good.
    const struct
    {
        const char* name;
        QvoTestResult::TestResult result;
        const char* message;
        const char* status;
    } expected[] = {
        {"Log", QvoTestResult::Log, "l", "BadTimeout (0x800a0000)"},
        {"Warning", QvoTestResult::Warning, "w", ""},
        {"Error", QvoTestResult::Error, "e", "Good (0x00000000)"},
        {"Skipped", QvoTestResult::Skipped, "s", ""},
        {"Not Implemented", QvoTestResult::NotImplemented, "ni", ""},
        {"Not Supported", QvoTestResult::NotSupported, "ns", ""},
    };
    ASSERT_EQ(testCase->childrenCount(), 6);
    for (int i = 0; i < 6; ++i) {
        const QvoResultNode* finding = testCase->child(i);
        EXPECT_EQ(shown(*finding, 0), QLatin1String(expected[i].name));
        EXPECT_EQ(finding->result(), expected[i].result) << expected[i].name;
        EXPECT_EQ(shown(*finding, 2), QLatin1String(expected[i].message));
        EXPECT_EQ(shown(*finding, 3), QLatin1String(expected[i].status));
        EXPECT_EQ(shown(*finding, 1).isEmpty(), i < 5) << "timestamp suppressed on request";
        // The findings were never handed to the model directly; they belong to it through the case
        // they were added to.
        EXPECT_EQ(finding->model(), &model);
    }
}

TEST(ResultNode, FindingsOnANodeOutsideAModelStillSpread)
{
    // With no model above it, the finding still has to be added and to worsen its parent, without
    // an overall result to update.
    QvoResultNode testCase(QStringLiteral("Case"), QString(), true, QvoResultNode::NoStatusCode);
    testCase.addNotSupported(QStringLiteral("n"), QvoResultNode::NoStatusCode, true);
    ASSERT_EQ(testCase.childrenCount(), 1);
    EXPECT_EQ(testCase.result(), QvoTestResult::NotSupported);
}

namespace
{
// A script's view of the global functions: record(text) files an error with
// the script's back trace below the node.
QvoResultNode* s_pRecordingNode = nullptr;

// A native function for the script engine, which gives it no way to receive the node as a
// parameter; s_pRecordingNode therefore has to be set before a script runs.
QScriptValue record(QScriptContext* context, QScriptEngine*)
{
    // Passing the context is what gives the error its back trace. The trace in the test below
    // starts at the script function that called record(), not at record() itself.
    s_pRecordingNode->addError(context->argument(0).toString(), context, 0x800A0000u, true);
    return QScriptValue();
}
} // namespace

TEST(ResultNode, ScriptErrorsCarryTheCallersAsBackTrace)
{
    QvoResultModel model;
    auto* testCase = new QvoResultNode(QStringLiteral("Case"), QString(), true, QvoResultNode::NoStatusCode);
    model.add(testCase, nullptr);
    s_pRecordingNode = testCase;

    QScriptEngine engine;
    engine.globalObject().setProperty(QStringLiteral("record"), engine.newFunction(record));
    engine.evaluate(QStringLiteral("function inner() {\n"
                                   "  record('boom');\n"
                                   "}\n"
                                   "function outer() { inner(); }\n"
                                   "outer();\n"),
                    QStringLiteral("/project/maintree/../library/check.js"));
    // An exception inside the script would end it early, and the checks below would then fail
    // without showing the cause.
    ASSERT_FALSE(engine.hasUncaughtException()) << engine.uncaughtException().toString().toStdString();

    ASSERT_EQ(testCase->childrenCount(), 1);
    const QvoResultNode* error = testCase->child(0);
    EXPECT_EQ(shown(*error, 2), QStringLiteral("boom"));
    EXPECT_EQ(shown(*error, 3), QStringLiteral("BadTimeout (0x800a0000)"));
    EXPECT_EQ(error->result(), QvoTestResult::Error);

    // The innermost caller comes first. Code outside any function has an empty name, and its line
    // is where it calls outer().
    const struct
    {
        const char* function;
        int line;
    } expected[] = {{"inner", 2}, {"outer", 4}, {"", 5}};
    ASSERT_EQ(error->childrenCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const auto* frame = dynamic_cast<const QvoBackTraceResultNode*>(error->child(i));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(shown(*frame, 0), QStringLiteral("Backtrace"));
        EXPECT_EQ(frame->functionName(), QLatin1String(expected[i].function));
        // The script was given the path /project/maintree/../library/check.js; the node keeps it
        // with the ".." resolved.
        EXPECT_EQ(frame->fileName(), QStringLiteral("/project/library/check.js"));
        EXPECT_EQ(frame->lineNumber(), expected[i].line) << expected[i].function;
        // Frames are marked as Log, so they explain the error without counting as findings of
        // their own.
        EXPECT_EQ(frame->result(), QvoTestResult::Log);
        EXPECT_EQ(shown(*frame, 3), QString());
        EXPECT_EQ(shown(*frame, 2), QStringLiteral("function: %1\nfile: /project/library/check.js\nline: %2")
                                        .arg(QLatin1String(expected[i].function))
                                        .arg(expected[i].line));
    }
    EXPECT_EQ(testCase->result(), QvoTestResult::Error);
    // The node goes away with the model at the end of this test, so the global pointer must not
    // outlive it.
    s_pRecordingNode = nullptr;
}

TEST(ResultNode, UncaughtExceptionsBecomeErrorsWithTheirBackTrace)
{
    QvoResultModel model;
    auto* testCase = new QvoResultNode(QStringLiteral("Case"), QString(), true, QvoResultNode::NoStatusCode);
    model.add(testCase, nullptr);

    QScriptEngine engine;
    const QScriptValue exception = engine.evaluate(QStringLiteral("function fail() {\n"
                                                                  "  throw new Error('bad value');\n"
                                                                  "}\n"
                                                                  "fail();\n"),
                                                   QStringLiteral("/project/./maintree/case.js"));
    ASSERT_TRUE(engine.hasUncaughtException());
    // Called while the engine still holds the exception; another evaluate() would discard it along
    // with its back trace.
    testCase->addError(&exception, &engine, true);

    ASSERT_EQ(testCase->childrenCount(), 1);
    const QvoResultNode* error = testCase->child(0);
    // The message is the exception as JavaScript turns it into text, with the type in front. An
    // exception has no status code, so column 3 is empty.
    EXPECT_EQ(shown(*error, 2), QStringLiteral("Error: bad value"));
    EXPECT_EQ(shown(*error, 3), QString());
    EXPECT_EQ(model.getOverallResult(), QvoTestResult::Error);

    // The engine decides how many lines its trace has, so the number of child nodes is compared
    // with that list and not with a fixed count.
    const QStringList lines = engine.uncaughtExceptionBacktrace();
    ASSERT_EQ(error->childrenCount(), lines.size());
    ASSERT_GE(lines.size(), 2) << lines.join('|').toStdString();
    const auto* first = dynamic_cast<const QvoBackTraceResultNode*>(error->child(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->fileName(), QStringLiteral("/project/maintree/case.js"));
    EXPECT_EQ(first->lineNumber(), 2);
    EXPECT_EQ(first->functionName(), QString()) << "the function part of the line is not kept";
    EXPECT_EQ(first->result(), QvoTestResult::Log);
}

TEST(ResultNode, ExceptionBackTraceLinesGiveFileAndLine)
{
    // The place follows " at " or "@", and the line number follows the last colon, so the drive in
    // C:/scripts/x.js:7 stays part of the file. An "@" inside a path after " at " does not split
    // it. Without a separator or without a colon there is no file and the line is 0; with a colon
    // but no number after it the file is kept and only the line is 0.
    const struct
    {
        const char* line;
        const char* file;
        int lineNumber;
    } cases[] = {
        {"fail() at /p/./maintree/a.js:2", "/p/maintree/a.js", 2},
        {"<global>() at /p/mail@home/b c.js:14", "/p/mail@home/b c.js", 14},
        {"<anonymous>() at C:/scripts/x.js:7", "C:/scripts/x.js", 7},
        {"f()@/a/./b.js:12", "/a/b.js", 12},
        {"no at sign here", "", 0},
        {"f()@file-without-colon", "", 0},
        {"<native>() at <native>", "", 0},
        {"f()@file.js:", "file.js", 0},
        {"f()@file.js:abc", "file.js", 0},
    };
    for (const auto& c : cases) {
        // The node is created without a parent, so the test owns it and deletes it after each
        // case.
        std::unique_ptr<QvoBackTraceResultNode> node(
            QvoBackTraceResultNode::fromExceptionLine(QLatin1String(c.line), true));
        EXPECT_EQ(node->fileName(), QLatin1String(c.file)) << c.line;
        EXPECT_EQ(node->lineNumber(), c.lineNumber) << c.line;
        EXPECT_EQ(shown(*node, 0), QStringLiteral("Backtrace"));
    }
}
