// The client trace model: records handed in from several threads, the move
// step with its capacity, the filter, highlighting and clearing.
#include "tracetestsupport.h"

#include "filterdialog.h"
#include "qvoclienttracemodel.h"
#include "opcua_types.h"
#include "qvoindexdata.h"
#include "qvokeptarrays.h"
#include "qvoservicedata.h"
#include "eventwait.h"
#include "heapbytes.h"
#include "uaresponseheaderclass.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// count calls with only their request handed over.
void addOpenReads(OpenCalls& open, QvoClientTraceModel& model, int count)
{
    for (int i = 0; i < count; ++i)
        open.request(model, newReadCall());
}

double maxAgeOfRow(const QvoClientTraceModel& model, int row)
{
    auto* entry = static_cast<QvoIndexData*>(model.index(row, 0).internalPointer());
    return entry->m_pServiceData->m_pRequest->object()->property("MaxAge").toDouble();
}

QString highlightedRows(const QvoClientTraceModel& model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        if (static_cast<QvoIndexData*>(model.index(row, 0).internalPointer())->m_bHighlighted)
            rows << QString::number(row);
    return rows.join(QLatin1Char(','));
}
} // namespace

TEST(ClientTraceModel, ANewModelIsEmptyAndShowsEveryService)
{
    QvoClientTraceModel model(10000, nullptr);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.filter(), FilterDialog::allServices());
    EXPECT_FALSE(model.isModified());
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Timestamp"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Service"));
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
}

TEST(ClientTraceModel, ARecordedCallShowsItsRequestAndResponseRows)
{
    QvoClientTraceModel model(10000, nullptr);
    addCompleteRead(model);
    EXPECT_EQ(model.rowCount(), 0) << "nothing shows before the move step";
    moveNow(model);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(rowsOf(model), QStringLiteral("---> Read|<--- Read"));
    const QDateTime time =
        QDateTime::fromString(model.index(0, 0).data().toString(), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    EXPECT_TRUE(time.isValid());
    EXPECT_LE(qAbs(time.secsTo(QDateTime::currentDateTime())), 60);
    auto* entry = static_cast<QvoIndexData*>(model.index(1, 0).internalPointer());
    EXPECT_EQ(entry->m_eType, QvoIndexData::Response);
    EXPECT_EQ(entry->m_pServiceData->m_iRefCount.loadAcquire(), 2) << "one per row, none in flight";
    EXPECT_TRUE(model.isModified());
    EXPECT_FALSE(model.index(2, 0).isValid());
    EXPECT_FALSE(model.index(0, 0, model.index(0, 0)).isValid()) << "a flat list";
    EXPECT_EQ(model.flags(model.index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    const QMap<int, QVariant> roles = model.itemData(model.index(0, 1));
    EXPECT_EQ(roles.keys(), (QList<int>{Qt::DisplayRole, Qt::BackgroundRole, Qt::ForegroundRole}));
}

TEST(ClientTraceModel, ATickWithNothingPendingChangesNothing)
{
    QvoClientTraceModel model(10000, nullptr);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    moveNow(model);
    EXPECT_FALSE(model.isModified());
    EXPECT_EQ(inserted.count(), 0);
}

TEST(ClientTraceModel, TheTimerMovesPendingRows)
{
    QvoClientTraceModel model(10000, nullptr);
    addCompleteRead(model);
    EXPECT_TRUE(kelvo::waitTurningEvents([&] { return model.rowCount() == 2; }));
}

TEST(ClientTraceModel, CallsFromSeveralThreadsAtOnceAllArriveWithinTheCapacity)
{
    const int threads = 6;
    const int callsPerThread = 400;
    const int capacity = 3000;
    QvoClientTraceModel model(capacity, nullptr);
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([&model, t] {
            for (int i = 0; i < callsPerThread; ++i)
                addCompleteRead(model, t * callsPerThread + i);
        }));
        workers.back()->start();
    }
    // The GUI thread moves rows while the calls come in.
    EXPECT_TRUE(kelvo::waitTurningEvents(
        [&] { return std::all_of(workers.begin(), workers.end(), [](const auto& w) { return w->isFinished(); }); },
        std::chrono::seconds(60)));
    for (auto& worker : workers)
        ASSERT_TRUE(worker->wait(60000));
    moveNow(model);
    EXPECT_EQ(model.rowCount(), capacity) << 2 * threads * callsPerThread << " rows recorded, the oldest dropped";
    // Each shown call's two rows belong together and every record is
    // intact, whatever thread recorded it.
    for (int row = 0; row < model.rowCount(); ++row) {
        auto* entry = static_cast<QvoIndexData*>(model.index(row, 0).internalPointer());
        ASSERT_TRUE(entry->m_pServiceData->m_pRequest->hasObject());
        ASSERT_TRUE(entry->m_pServiceData->m_pResponse->hasObject());
    }
}

TEST(ClientTraceModel, TheHistoryKeepsTheNewestRowsUpToTheCapacity)
{
    {
        SCOPED_TRACE("9990 rows, 20 pending");
        QvoClientTraceModel model(10000, nullptr);
        OpenCalls open;
        for (int i = 0; i < 9990; ++i)
            open.request(model, newReadCall(i));
        moveNow(model);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        for (int i = 9990; i < 10010; ++i)
            open.request(model, newReadCall(i));
        moveNow(model);
        EXPECT_EQ(model.rowCount(), 10000);
        EXPECT_EQ(maxAgeOfRow(model, 0), 10.0);
        EXPECT_EQ(maxAgeOfRow(model, 9999), 10009.0);
        ASSERT_EQ(removed.count(), 1);
        EXPECT_EQ(removed.first().at(1).toInt(), 0);
        EXPECT_EQ(removed.first().at(2).toInt(), 9);
        ASSERT_EQ(inserted.count(), 1);
        EXPECT_EQ(inserted.first().at(1).toInt(), 9980);
        EXPECT_EQ(inserted.first().at(2).toInt(), 9999);
    }
    {
        SCOPED_TRACE("500 rows, 10005 pending");
        QvoClientTraceModel model(10000, nullptr);
        OpenCalls open;
        for (int i = 0; i < 500; ++i)
            open.request(model, newReadCall(-1));
        moveNow(model);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        for (int i = 0; i < 10005; ++i)
            open.request(model, newReadCall(i));
        moveNow(model);
        EXPECT_EQ(model.rowCount(), 10000);
        EXPECT_EQ(maxAgeOfRow(model, 0), 5.0) << "the 5 oldest pending ones are never shown";
        ASSERT_EQ(removed.count(), 1);
        EXPECT_EQ(removed.first().at(2).toInt(), 499);
        ASSERT_EQ(inserted.count(), 1);
        EXPECT_EQ(inserted.first().at(1).toInt(), 0);
    }
    {
        SCOPED_TRACE("capacity 0");
        QvoClientTraceModel model(0, nullptr);
        addCompleteRead(model);
        moveNow(model);
        EXPECT_EQ(model.rowCount(), 0);
        EXPECT_TRUE(model.isModified());
    }
}

namespace
{
// count calls of a 60,000-value Write, each answered with a fault header
// carrying its number as request handle.
void addTinyValuesWrites(QvoClientTraceModel& model, const TinyValuesWrite& write, int count, int first = 0)
{
    for (int i = first; i < first + count; ++i) {
        QvoServiceData* call = newTinyValuesWriteCall(write);
        model.addRequest(call);
        UaResponseHeaderClass fault;
        fault.setRequestHandle(quint32(i));
        EXPECT_TRUE(call->m_pResponse->setObject(&fault));
        model.addResponse(call);
    }
}

// What the trace counts for such a call's request.
qint64 requestCost(const TinyValuesWrite& write)
{
    const std::unique_ptr<QvoServiceData> probe(newTinyValuesWriteCall(write));
    return probe->memoryCost(false);
}

quint32 handleOfRow(const QvoClientTraceModel& model, int row)
{
    auto* entry = static_cast<QvoIndexData*>(model.index(row, 0).internalPointer());
    const std::unique_ptr<QObject> header = entry->m_pServiceData->m_pResponse->object();
    return qobject_cast<UaResponseHeaderClass*>(header.get())->getRequestHandle();
}
} // namespace

// The trace counts what its rows hold and keeps no more than its budget:
// past it the oldest rows go, as past the capacity, also while the rows wait
// for the GUI thread; what it counts is what the process holds for it.
TEST(ClientTraceModel, TheHistoryHoldsWhatItsMessagesWeighWithinItsBudget)
{
    TinyValuesWrite write(60000);
    const qint64 callCost = requestCost(write);
    // Room for four of them with their small responses and rows.
    const qint64 budget = 4 * callCost + callCost / 2;
    QvoClientTraceModel model(10000, nullptr, budget);
    EXPECT_EQ(model.memoryBudget(), budget);

    const std::int64_t before = kelvo::heapBytesInUse();
    addTinyValuesWrites(model, write, 10);
    EXPECT_LE(kelvo::heapBytesInUse() - before, 2 * budget) << "rows waiting for the GUI thread are held to the budget";
    moveNow(model);
    ASSERT_EQ(model.rowCount(), 8) << model.memoryUsed() << " bytes counted, " << callCost << " a call";
    EXPECT_EQ(handleOfRow(model, 1), 6u) << "the newest calls are kept";
    EXPECT_LE(model.memoryUsed(), budget);
    EXPECT_GE(model.memoryUsed(), 4 * 60000);
    const std::int64_t held = kelvo::heapBytesInUse() - before;
    EXPECT_LE(held, 2 * model.memoryUsed()) << held << " bytes held, " << model.memoryUsed() << " counted";

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    addTinyValuesWrites(model, write, 2, 10);
    moveNow(model);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model.rowCount(), 8);
    EXPECT_EQ(handleOfRow(model, 1), 8u);

    model.clear();
    EXPECT_EQ(model.memoryUsed(), 0);

    QvoClientTraceModel tiny(10000, nullptr, callCost / 2);
    addTinyValuesWrites(tiny, write, 1);
    moveNow(tiny);
    EXPECT_EQ(tiny.rowCount(), 0) << "a call larger than the whole budget is not kept";
    EXPECT_EQ(tiny.memoryUsed(), 0);
}

// One budget for the whole trace. While the GUI thread is held, rows that
// come from the proxy's threads make the oldest kept rows give way (their
// messages go at once, their rows at the next move), then the oldest waiting
// ones: what the process holds stays within the budget, and the newest calls
// are the ones shown once the GUI thread is back.
TEST(ClientTraceModel, KeptAndWaitingRowsShareOneBudgetWhileTheGuiThreadIsHeld)
{
    TinyValuesWrite write(60000);
    const qint64 callCost = requestCost(write);
    const qint64 budget = 6 * callCost + callCost / 2;
    QvoClientTraceModel model(10000, nullptr, budget);
    const std::int64_t before = kelvo::heapBytesInUse();
    OpenCalls open;
    QvoServiceData* inFlight = open.request(model, newReadCall(1));
    addTinyValuesWrites(model, write, 5);
    moveNow(model);
    ASSERT_EQ(model.rowCount(), 11);
    std::vector<const QvoServiceData*> kept;
    for (int row = 1; row < 11; ++row)
        kept.push_back(static_cast<QvoIndexData*>(model.index(row, 0).internalPointer())->m_pServiceData);

    // This thread does not turn its events until the calls are in.
    qint64 most = 0;
    std::unique_ptr<QThread> proxy(QThread::create([&] {
        for (int i = 5; i < 25; ++i) {
            addTinyValuesWrites(model, write, 1, i);
            most = qMax(most, model.memoryUsed());
        }
    }));
    proxy->start();
    ASSERT_TRUE(proxy->wait(120000));
    EXPECT_LE(most, budget);
    EXPECT_GE(model.memoryUsed(), 5 * callCost);
    const std::int64_t held = kelvo::heapBytesInUse() - before;
    EXPECT_LE(held, budget + budget / 4) << held << " bytes held for a budget of " << budget;
    EXPECT_EQ(model.rowCount(), 11) << "shown until the next move";
    for (const QvoServiceData* record : kept)
        EXPECT_FALSE(record->m_pRequest->hasObject() || record->m_pResponse->hasObject()) << "let go of at once";
    EXPECT_TRUE(inFlight->m_pRequest->hasObject()) << "a call in flight keeps its request for its hook";

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    moveNow(model);
    EXPECT_EQ(removed.count(), 1);
    ASSERT_EQ(model.rowCount(), 12) << "the six newest calls";
    EXPECT_EQ(handleOfRow(model, 1), 19u);
    EXPECT_EQ(handleOfRow(model, 11), 24u);
    EXPECT_LE(model.memoryUsed(), budget);
}

// A record is counted while any of its rows is held, its response once that
// has come: a trace read back from its file counts what the recorded one did.
TEST(ClientTraceModel, WhatIsCountedFollowsTheRecordsRows)
{
    QvoClientTraceModel model(3, nullptr);
    QvoServiceData* a = newReadCall(1);
    model.addRequest(a);
    moveNow(model);
    const qint64 requestOnly = model.memoryUsed();
    EXPECT_GE(requestOnly, a->memoryCost(false));
    addCompleteRead(model, 2);
    setReadResponse(a, 7);
    model.addResponse(a);
    moveNow(model); // a's request row goes; a stays for its response row
    ASSERT_EQ(rowsOf(model), QStringLiteral("---> Read|<--- Read|<--- Read"));
    EXPECT_GE(model.memoryUsed(), a->memoryCost(true) + requestOnly);
    QvoClientTraceModel read(10000, nullptr);
    TraceStream in(saveToBytes(model));
    ASSERT_TRUE(read.load(in, 0));
    EXPECT_EQ(read.memoryUsed(), model.memoryUsed());
}

namespace
{
// The response side of a Read call as the proxy keeps it: one ByteString
// value of the size.
void setLargeReadResponse(QvoServiceData* call, int size)
{
    std::vector<OpcUa_Byte> bytes(std::size_t(size), 0x4B);
    OpcUa_DataValue value;
    OpcUa_DataValue_Initialize(&value);
    value.Value.Datatype = OpcUaType_ByteString;
    value.Value.Value.ByteString.Length = size;
    value.Value.Value.ByteString.Data = bytes.data();
    OpcUa_ReadResponse response;
    OpcUa_ReadResponse_Initialize(&response);
    response.NoOfResults = 1;
    response.Results = &value;
    EXPECT_TRUE(call->m_pResponse->setMessage(&response, &OpcUa_ReadResponse_EncodeableType));
}
} // namespace

// A response kept before it is known whether its client gets it counts at
// once, older rows giving way to it; one that finds no room beside those
// already held is let go of at once. The client never got it: it goes, and
// its call keeps its request row only. It went out: it counts once, with
// its row. A proxy that stops recording takes what it held along.
TEST(ClientTraceModel, AResponseHeldBeforeItsOutcomeCountsAtOnceAndGoesWhenItsClientNeverGotIt)
{
    constexpr int Size = 1000000;
    const qint64 budget = 3 * Size + Size / 2;
    // Each response then weighs its own encoding, not an array kept from
    // before.
    QvoKeptArrays::release();
    QvoClientTraceModel model(10000, nullptr, budget);
    for (int i = 0; i < 3; ++i) {
        QvoServiceData* answered = newReadCall(i);
        model.addRequest(answered);
        setLargeReadResponse(answered, Size / 4);
        model.addResponse(answered);
    }
    moveNow(model);
    ASSERT_EQ(model.rowCount(), 6);
    QvoServiceData* held[4];
    for (QvoServiceData*& call : held) {
        call = newReadCall(7);
        model.addRequest(call);
        setLargeReadResponse(call, Size);
    }
    const qint64 before = model.memoryUsed();
    ASSERT_TRUE(model.holdResponse(held[0]));
    EXPECT_GE(model.memoryUsed(), before + Size) << "counted at once";
    ASSERT_TRUE(model.holdResponse(held[1]));
    ASSERT_TRUE(model.holdResponse(held[2]));
    EXPECT_LE(model.memoryUsed(), budget) << "the oldest rows gave way";
    EXPECT_FALSE(model.holdResponse(held[3])) << "no room beside the three held";
    EXPECT_FALSE(held[3]->m_pResponse->hasObject());
    EXPECT_LE(model.memoryUsed(), budget);

    const qint64 withThree = model.memoryUsed();
    model.dropHeldResponse(held[0]);
    EXPECT_FALSE(held[0]->m_pResponse->hasObject());
    EXPECT_LE(model.memoryUsed(), withThree - Size);
    const qint64 withTwo = model.memoryUsed();
    model.addResponse(held[1]);
    EXPECT_LT(model.memoryUsed(), withTwo + Size / 2) << "counted once";
    model.forgetHeldResponses();
    EXPECT_LT(model.memoryUsed(), withTwo - Size / 2);
    moveNow(model);
    EXPECT_TRUE(rowsOf(model).endsWith(QStringLiteral("---> Read|---> Read|---> Read|---> Read|<--- Read")))
        << rowsOf(model).toStdString();
    // The calls the test left open give their references back.
    for (QvoServiceData* call : {held[0], held[2], held[3]})
        call->release();
}

TEST(ClientTraceModel, TheFilterChoosesTheServicesShownFromTheWholeHistory)
{
    QvoClientTraceModel model(10000, nullptr);
    model.setFilter({int(ReadRequestId)});
    addCompleteRead(model);
    QvoServiceData* browse = newBrowseCall();
    model.addRequest(browse);
    model.addResponse(browse);
    moveNow(model);
    EXPECT_EQ(rowsOf(model), QStringLiteral("---> Read|<--- Read"));

    model.highlight(0, true);
    model.setFilter(FilterDialog::allServices());
    EXPECT_EQ(rowsOf(model), QStringLiteral("---> Read|<--- Read|---> Browse|<--- Browse"));
    EXPECT_EQ(highlightedRows(model), QString()) << "a filter pass clears the highlights";

    model.clearFilter();
    EXPECT_EQ(model.rowCount(), 0);
    addCompleteRead(model);
    moveNow(model);
    EXPECT_EQ(model.rowCount(), 0) << "the history still fills";
    model.setFilter({int(ReadRequestId)});
    EXPECT_EQ(rowsOf(model), QStringLiteral("---> Read|<--- Read|---> Read|<--- Read"));
}

TEST(ClientTraceModel, AnUnknownServiceShowsTheArrowAlone)
{
    QvoClientTraceModel model(10000, nullptr);
    model.setFilter({408});
    auto* call = new QvoServiceData(408);
    model.addRequest(call);
    model.addResponse(call);
    moveNow(model);
    EXPECT_EQ(rowsOf(model), QStringLiteral("---> |<--- "));
}

TEST(ClientTraceModel, SelectingARowHighlightsItsPartner)
{
    QvoClientTraceModel model(10000, nullptr);
    QvoServiceData* first = newReadCall();
    QvoServiceData* second = newReadCall();
    OpenCalls open;
    model.addRequest(first);
    open.request(model, second);
    setReadResponse(first);
    model.addResponse(first);
    moveNow(model); // rows: A req, B req, A resp
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.highlight(0, true);
    EXPECT_EQ(highlightedRows(model), QStringLiteral("0,2"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex(), model.index(2, 0));
    EXPECT_EQ(changed.first().at(1).toModelIndex(), model.index(2, 1));
    EXPECT_EQ(model.data(model.index(2, 0), Qt::BackgroundRole).value<QColor>(),
              QApplication::palette().brush(QPalette::Highlight).color());
    model.highlight(2, false);
    EXPECT_EQ(highlightedRows(model), QString());
    model.highlight(1, true);
    EXPECT_EQ(highlightedRows(model), QStringLiteral("1")) << "no response yet: the row alone";
    model.highlight(1, false);
    model.highlight(3, true);
    model.highlight(-1, true);
    EXPECT_EQ(highlightedRows(model), QString()) << "rows outside the list are ignored";
}

// Trimming moves rows up without rewriting the stored rows: the partner is
// still the same call's other row, never another's.
TEST(ClientTraceModel, PartnersStayExactAfterTrimming)
{
    QvoClientTraceModel model(4, nullptr);
    QvoServiceData* a = newReadCall(1);
    QvoServiceData* b = newReadCall(2);
    model.addRequest(a);
    model.addRequest(b);
    moveNow(model);
    OpenCalls open;
    addOpenReads(open, model, 2); // history: a, b, x, y
    moveNow(model);
    setReadResponse(b);
    model.addResponse(b); // a trimmed: b, x, y, b'
    moveNow(model);
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(maxAgeOfRow(model, 0), 2.0);
    model.highlight(3, true);
    EXPECT_EQ(highlightedRows(model), QStringLiteral("0,3"));
    model.highlight(3, false);

    setReadResponse(a);
    model.addResponse(a); // b trimmed: x, y, b', a'
    moveNow(model);
    model.highlight(2, true);
    EXPECT_EQ(highlightedRows(model), QStringLiteral("2")) << "b's request is gone";
    model.highlight(2, false);
    model.highlight(3, true);
    EXPECT_EQ(highlightedRows(model), QStringLiteral("3")) << "a's request is gone";
}

TEST(ClientTraceModel, AHookedCallIsColouredUnlessHighlighted)
{
    QvoClientTraceModel model(10000, nullptr);
    QvoServiceData* call = newReadCall();
    model.addRequest(call);
    setReadResponse(call);
    call->m_bHookApplied = true;
    model.addResponse(call);
    addCompleteRead(model);
    moveNow(model);
    const QColor hook = QColor(Qt::magenta).lighter(150);
    for (int row : {0, 1}) {
        EXPECT_EQ(model.data(model.index(row, 0), Qt::BackgroundRole).value<QColor>(), hook);
        EXPECT_EQ(model.data(model.index(row, 1), Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
    }
    EXPECT_FALSE(model.data(model.index(2, 0), Qt::BackgroundRole).isValid());
    model.highlight(1, true);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::ForegroundRole).value<QColor>(),
              QApplication::palette().brush(QPalette::HighlightedText).color());
}

TEST(ClientTraceModel, ClearEmptiesTheRowsAndLeavesWhatIsPending)
{
    QvoClientTraceModel model(10000, nullptr);
    QvoServiceData* kept = newReadCall();
    kept->addRef(); // the test's own look at the record
    model.addRequest(kept);
    moveNow(model);
    model.setModified(false);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    setReadResponse(kept);
    model.addResponse(kept);
    addCompleteRead(model);
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_TRUE(model.isModified());
    EXPECT_EQ(kept->m_iRefCount.loadAcquire(), 2) << "the test's and the pending response row's";
    moveNow(model);
    EXPECT_EQ(rowsOf(model), QStringLiteral("<--- Read|---> Read|<--- Read"));
    kept->release();
}
