// The client trace while its oldest calls give way to newer ones on other
// threads: a save writes only whole records, the details of a call show it
// whole or say that it is no longer held, and the calls of the trace file
// that gave way are counted, so that the file is not written over without
// them.
#include "tracetestsupport.h"

#include "qvocalldetails.h"
#include "qvoclienttracemodel.h"
#include "qvodetailsnode.h"
#include "qvoindexdata.h"
#include "qvoservicedata.h"
#include "waituntil.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{
// What the trace counts for one complete Read call of the tests.
qint64 readCallCost()
{
    QvoClientTraceModel probe(10000, nullptr);
    addCompleteRead(probe);
    moveNow(probe);
    return probe.memoryUsed();
}

// A client reading without pause through the proxy: complete Read calls
// handed in from a thread of their own, bounded in count and time, until
// the test is done with it.
class Traffic
{
public:
    explicit Traffic(QvoClientTraceModel& model)
        : m_thread(QThread::create([this, &model] {
            const QDeadlineTimer deadline(std::chrono::minutes(2));
            for (int i = 0; i < 5000000 && !m_stop && !deadline.hasExpired(); ++i) {
                addCompleteRead(model, 1000 + i);
                ++m_calls;
            }
        }))
    {
        m_thread->start();
        // Under way before the test goes on.
        EXPECT_TRUE(kelvo::waitUntil([this] { return m_calls > 100; }));
    }
    ~Traffic()
    {
        m_stop = true;
        m_thread->wait();
    }
    Traffic(const Traffic&) = delete;
    Traffic& operator=(const Traffic&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_calls{0};
    std::unique_ptr<QThread> m_thread;
};

QvoServiceData* recordOfRow(const QvoClientTraceModel& model, int row)
{
    return static_cast<QvoIndexData*>(model.index(row, 0).internalPointer())->m_pServiceData;
}

// The rows of a trace read back whose message is missing: a request row
// without its request, a response row without its response.
int emptyRows(const QvoClientTraceModel& model)
{
    int empty = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto* entry = static_cast<QvoIndexData*>(model.index(row, 0).internalPointer());
        const QvoMessageData* message = entry->m_eType == QvoIndexData::Request
            ? static_cast<QvoMessageData*>(entry->m_pServiceData->m_pRequest)
            : static_cast<QvoMessageData*>(entry->m_pServiceData->m_pResponse);
        empty += message->hasObject() ? 0 : 1;
    }
    return empty;
}

// The top rows of a call's details tree, "Request,Response"; a row with a
// value as "name=value".
QString detailsOf(const QvoServiceData& call)
{
    const std::unique_ptr<QvoDetailsNode> root(qvoCallDetails(call));
    QStringList rows;
    for (int i = 0; i < root->numChildren(); ++i) {
        const QvoDetailsNode* node = root->at(i);
        rows << (node->value().isValid() ? node->name() + QLatin1Char('=') + node->value().toString() : node->name());
    }
    return rows.join(QLatin1Char(','));
}

const QString NoLongerHeld =
    QStringLiteral("Call=No longer held: the trace let it go to make room for newer calls");
} // namespace

// A save while the oldest calls give way on another thread (a budget of
// 200 KB, Reads without pause) writes only what it took whole: every saved
// trace loads, and none of its rows is an empty record. Each save is the
// project's: the calls waiting for the GUI thread move into the rows, then
// the trace is written to its file. Between the two the other thread may
// make every row give way (a save of nothing, which proves nothing but is
// sound), so rows are asked of the saves together.
TEST(TraceGivingWay, ASaveWhileCallsGiveWayWritesOnlyWholeRecords)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("trace.dat"));
    QvoClientTraceModel model(10000, nullptr, 200 * 1024);
    for (int i = 0; i < 2000; ++i)
        addCompleteRead(model, i);
    int empty = 0;
    int rows = 0;
    int savesOfNothing = 0;
    const int saves = 12;
    {
        Traffic traffic(model);
        for (int save = 0; save < saves; ++save) {
            model.flushPending();
            QString error;
            ASSERT_TRUE(model.saveToFile(path, &error)) << error.toStdString();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            QvoClientTraceModel read(10000, nullptr);
            TraceStream in(file.readAll());
            ASSERT_TRUE(read.load(in, 0)) << read.loadError().toStdString();
            empty += emptyRows(read);
            rows += read.rowCount();
            savesOfNothing += read.rowCount() == 0 ? 1 : 0;
        }
    }
    RecordProperty("EmptyRows", empty);
    RecordProperty("RowsSaved", rows);
    RecordProperty("SavesOfNothing", savesOfNothing);
    EXPECT_GT(rows, 0) << "no save wrote a call";
    EXPECT_EQ(empty, 0) << empty << " empty rows of " << rows << " in " << saves << " saves";
}

// A call that gave way is still shown until the next move; its details say
// it is no longer held. While calls give way on another thread, the details
// of the oldest call show it whole or say so, never half of it.
TEST(TraceGivingWay, TheDetailsOfACallShowItWholeOrSayItIsNoLongerHeld)
{
    // As the main window has it from its start.
    QvoDetailsNode::fillMetaTypeIdMap();
    const qint64 budget = 12 * readCallCost();
    QvoClientTraceModel model(10000, nullptr, budget);
    for (int i = 0; i < 10; ++i)
        addCompleteRead(model, i);
    moveNow(model);
    QvoServiceData* oldest = recordOfRow(model, 0);
    EXPECT_EQ(detailsOf(*oldest), QStringLiteral("Request,Response"));
    for (int i = 10; i < 14; ++i)
        addCompleteRead(model, i);
    ASSERT_EQ(recordOfRow(model, 0), oldest) << "shown until the next move";
    EXPECT_EQ(detailsOf(*oldest), NoLongerHeld);

    int whole = 0;
    int gone = 0;
    QStringList others;
    {
        Traffic traffic(model);
        for (int i = 0; i < 400; ++i) {
            moveNow(model);
            if (model.rowCount() == 0)
                continue;
            const QString details = detailsOf(*recordOfRow(model, 0));
            if (details == QLatin1String("Request,Response"))
                ++whole;
            else if (details == NoLongerHeld)
                ++gone;
            else
                others << details;
        }
    }
    RecordProperty("Whole", whole);
    RecordProperty("NoLongerHeld", gone);
    RecordProperty("Half", others.count(QStringLiteral("Request")) + others.count(QStringLiteral("Response")));
    RecordProperty("Empty", others.count(QString()));
    EXPECT_TRUE(others.isEmpty()) << others.size() << " of " << (whole + gone + others.size()) << ": "
                                  << others.mid(0, 5).join(QLatin1Char('|')).toStdString();
    EXPECT_GT(whole, 0);
}

// The calls of the trace file (as read, or as last written) that leave the
// trace, past its row limit or its memory budget, are counted; a trace file
// written anew holds what its save wrote; emptying the trace counts every
// call of the file as gone, and reading a file starts the count anew.
TEST(TraceGivingWay, CallsOfTheTraceFileThatLeaveTheTraceAreCounted)
{
    QvoClientTraceModel recorded(10000, nullptr);
    for (int i = 1; i <= 27; ++i)
        addCompleteRead(recorded, i);
    moveNow(recorded);
    const QByteArray file = saveToBytes(recorded);
    const qint64 callCost = readCallCost();

    const struct
    {
        const char* name;
        int capacity;
        qint64 budget;
    } cases[] = {
        {"row limit", 60, QvoClientTraceModel::DefaultMemoryBudget},
        {"memory budget", 10000, 30 * callCost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QvoClientTraceModel model(c.capacity, nullptr, c.budget);
        TraceStream in(file);
        ASSERT_TRUE(model.load(in, 0));
        moveNow(model);
        ASSERT_EQ(model.rowCount(), 54);
        EXPECT_EQ(model.fileCallsGone(), 0);
        for (int i = 0; i < 10; ++i)
            addCompleteRead(model, 100 + i);
        moveNow(model);
        // The file's calls are the Reads of MaxAge 1 to 27.
        QSet<QvoServiceData*> held;
        for (int row = 0; row < model.rowCount(); ++row)
            if (recordOfRow(model, row)->m_pRequest->object()->property("MaxAge").toDouble() < 100)
                held << recordOfRow(model, row);
        ASSERT_LT(held.size(), 27);
        EXPECT_EQ(model.fileCallsGone(), 27 - held.size());

        // Written anew: the file holds the trace's calls, and more leaving
        // counts against it.
        const QByteArray written = saveToBytes(model);
        model.traceFileWritten();
        EXPECT_EQ(model.fileCallsGone(), 0);
        for (int i = 0; i < 10; ++i)
            addCompleteRead(model, 200 + i);
        moveNow(model);
        EXPECT_GT(model.fileCallsGone(), 0);

        // The header: magic, format version, rows, calls.
        qint32 header[4] = {};
        TraceStream headerOf(written);
        for (qint32& field : header)
            headerOf >> field;
        model.clear();
        EXPECT_EQ(model.fileCallsGone(), header[3]);
        TraceStream again(written);
        ASSERT_TRUE(model.load(again, 0));
        EXPECT_EQ(model.fileCallsGone(), 0);
    }
}
