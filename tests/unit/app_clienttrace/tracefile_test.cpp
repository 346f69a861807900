// The client trace file "trace.dat": its exact bytes, round trips through
// real files, and damaged files refused with a clear error.
#include "tracetestsupport.h"

#include "localzone.h"
#include "qvoclienttracemodel.h"
#include "qvoindexdata.h"
#include "qvomessagedata.h"
#include "qvoservicedata.h"
#include "uareadrequestclass.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// Takes the expected bytes as hex text, two digits a byte. QByteArray::fromHex skips characters
// that are not hex digits, so a mistyped digit shortens the result instead of failing.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// The service records of a saved trace: their two row fields in file order.
QList<QPair<int, int>> rowFieldsOf(const QvoClientTraceModel& model)
{
    // Saves the model and parses the bytes again with QvoServiceData::load, so the fields are
    // checked as the file holds them and not as the model keeps them in memory.
    QByteArray bytes = saveToBytes(model);
    TraceStream in(bytes);
    // Four 32-bit fields open the file: magic number, format version, row count and call count.
    // The loop below runs over the last of them, since there is one record per call and not one
    // per row.
    qint32 header[4];
    for (qint32& value : header)
        in >> value;
    QList<QPair<int, int>> fields;
    for (int i = 0; i < header[3]; ++i) {
        QvoServiceData record(0);
        EXPECT_TRUE(record.load(in, 0));
        fields << qMakePair(record.m_iRequestRow, record.m_iResponseOffset);
    }
    // Being at the end here proves that the records fill the file exactly: a wrong call count or
    // trailing bytes would leave something unread.
    EXPECT_TRUE(in.atEnd());
    return fields;
}

// Returns load's own verdict. With consumed given, it also reports how far the stream was read,
// which shows at which point a refused file was given up.
bool loadBytes(QvoClientTraceModel& model, const QByteArray& bytes, qint64* consumed = nullptr)
{
    TraceStream in(bytes);
    const bool loaded = model.load(in, 0);
    if (consumed)
        *consumed = in.device()->pos();
    return loaded;
}

// A model with what the file tests need: two interleaved Read calls, one
// still open, and a Browse call.
void fillInterleaved(OpenCalls& openCalls, QvoClientTraceModel& model)
{
    // The two Read requests differ in their max age and later in their response handles, so a
    // mix-up of a and b during a round trip changes the encoded bytes.
    QvoServiceData* a = newReadCall(1);
    QvoServiceData* b = newReadCall(2);
    QvoServiceData* open = newReadCall(3);
    QvoServiceData* browse = newBrowseCall();
    model.addRequest(a);
    model.addRequest(b);
    setReadResponse(a, 11);
    model.addResponse(a);
    setReadResponse(b, 12);
    b->m_bHookApplied = true;
    model.addResponse(b);
    openCalls.request(model, open);
    // Browse gets a response row although no response object was set on it, so the trace also
    // holds a finished call with an empty response.
    model.addRequest(browse);
    model.addResponse(browse);
    // The calls above only hand data over; this step turns it into rows. Row order is the order of
    // the addRequest and addResponse calls, here seven rows, 0 to 6.
    moveNow(model);
}
} // namespace

TEST(TraceFile, AnEmptyTraceIsSixteenBytes)
{
    QvoClientTraceModel model(10000, nullptr);
    const QByteArray bytes = saveToBytes(model);
    // QDataStream writes big-endian, so the hex reads left to right as magic 328D47BC, version
    // 00000111, zero rows and zero calls. No record follows.
    EXPECT_EQ(bytes, hex("328D47BC000001110000000000000000"));
    QvoClientTraceModel read(10000, nullptr);
    EXPECT_TRUE(loadBytes(read, bytes));
    EXPECT_EQ(read.rowCount(), 0);
}

// A record holds its request row and the distance from there to its response row. Call a has rows
// 0 and 2, giving {0, 2}; b has rows 1 and 3, giving {1, 2}; the open call sits in row 4 with -1
// for no response; Browse has rows 5 and 6, giving {5, 1}.
TEST(TraceFile, EachCallIsWrittenOnceAtItsFirstRow)
{
    QvoClientTraceModel model(10000, nullptr);
    OpenCalls openCalls;
    fillInterleaved(openCalls, model);
    // A req, B req, A resp, B resp, open req, Browse req, Browse resp.
    EXPECT_EQ(rowFieldsOf(model), (QList<QPair<int, int>>{{0, 2}, {1, 2}, {4, -1}, {5, 1}}));
    const QByteArray bytes = saveToBytes(model);
    // Seven rows but four calls: three calls own two rows each and the open one owns a single row.
    EXPECT_EQ(bytes.left(16), hex("328D47BC000001110000000700000004"));
}

// A response that has not been handed over may still be being written by
// its stack thread: the file holds it as absent.
TEST(TraceFile, AnOpenCallIsWrittenWithAnEmptyResponseRecord)
{
    QvoClientTraceModel model(10000, nullptr);
    QvoServiceData* call = newReadCall();
    // Only the request is handed over before the move, so the model holds one row while the record
    // itself is filled further below.
    model.addRequest(call);
    moveNow(model);
    setReadResponse(call); // being completed, not yet handed over
    const QByteArray bytes = saveToBytes(model);
    QvoClientTraceModel read(10000, nullptr);
    ASSERT_TRUE(loadBytes(read, bytes));
    auto* entry = static_cast<QvoIndexData*>(read.index(0, 0).internalPointer());
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->m_pServiceData->m_pResponse->hasObject());
    EXPECT_EQ(entry->m_pServiceData->m_iResponseOffset, -1);
    // The single record ends the file, so its response is the last ten bytes: four for the date,
    // four for the time, one for the time specification, then the present byte.
    EXPECT_EQ(bytes.right(10), hex("00000000FFFFFFFFFF00")) << "a null date-time as Qt writes it, present 0";
    // Ends the call only after the bytes were taken, and so gives back the reference that
    // addRequest took.
    model.addResponse(call);
}

// Four rows pass through a model that keeps two: the request of call, the request and response of
// the other Read, then the response of call. The two oldest go, and both are requests. A record
// without a request row has nothing to measure a distance from, so its second field is the
// response's own row: {-1, 0} and {-1, 1}.
TEST(TraceFile, ARequestRowTrimmedAwaySavesTheAbsoluteResponseRow)
{
    QvoClientTraceModel model(2, nullptr);
    QvoServiceData* call = newReadCall();
    model.addRequest(call);
    addCompleteRead(model);
    moveNow(model);
    setReadResponse(call);
    model.addResponse(call);
    moveNow(model); // history: other's response, call's response
    EXPECT_EQ(rowFieldsOf(model), (QList<QPair<int, int>>{{-1, 0}, {-1, 1}}));
    QvoClientTraceModel read(10000, nullptr);
    ASSERT_TRUE(loadBytes(read, saveToBytes(model)));
    EXPECT_EQ(rowsOf(read), QStringLiteral("<--- Read|<--- Read"));
    auto* entry = static_cast<QvoIndexData*>(read.index(1, 0).internalPointer());
    // The missing request must survive loading as -1; a 0 here would point at the other call's
    // row.
    EXPECT_EQ(entry->m_pServiceData->m_iRequestRow, -1);
}

// The same round trip as in memory, but through QFile and a plain QDataStream. Writer and reader
// must both set Qt 4.8's version, because the form of a date-time in the stream depends on it.
TEST(TraceFile, ATraceRoundTripsThroughARealFile)
{
    QvoClientTraceModel model(10000, nullptr);
    OpenCalls openCalls;
    fillInterleaved(openCalls, model);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.dat"));
    {
        // The inner block closes the file before it is opened again for reading; without that,
        // buffered bytes might not have reached the disk yet.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QDataStream out(&file);
        out.setVersion(QDataStream::Qt_4_8);
        EXPECT_TRUE(model.save(out));
    }
    QvoClientTraceModel read(10000, nullptr);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QDataStream in(&file);
        in.setVersion(QDataStream::Qt_4_8);
        ASSERT_TRUE(read.load(in, 0));
        // A loader that stopped early would still give the right rows, so the stream's end is
        // checked as well.
        EXPECT_TRUE(in.atEnd());
    }
    ASSERT_EQ(read.rowCount(), model.rowCount());
    for (int row = 0; row < model.rowCount(); ++row) {
        SCOPED_TRACE(row);
        for (int column : {0, 1})
            EXPECT_EQ(read.index(row, column).data(), model.index(row, column).data());
        EXPECT_EQ(read.data(read.index(row, 0), Qt::BackgroundRole), model.data(model.index(row, 0), Qt::BackgroundRole));
        auto* original = static_cast<QvoIndexData*>(model.index(row, 0).internalPointer());
        auto* copy = static_cast<QvoIndexData*>(read.index(row, 0).internalPointer());
        EXPECT_EQ(copy->m_eType, original->m_eType);
        EXPECT_EQ(copy->m_pServiceData->m_uTypeId, original->m_pServiceData->m_uTypeId);
        EXPECT_EQ(copy->m_pServiceData->m_pRequest->encoded(), original->m_pServiceData->m_pRequest->encoded());
        // The response is compared on response rows only. The open call has just its request row,
        // and its response is written as absent.
        if (copy->m_eType == QvoIndexData::Response)
            EXPECT_EQ(copy->m_pServiceData->m_pResponse->encoded(), original->m_pServiceData->m_pResponse->encoded());
    }
    // Both rows of a call share one record again, and the pairs highlight.
    EXPECT_EQ(static_cast<QvoIndexData*>(read.index(0, 0).internalPointer())->m_pServiceData,
              static_cast<QvoIndexData*>(read.index(2, 0).internalPointer())->m_pServiceData);
    // Row 1 is b's request and its distance is 2, so the partner to be highlighted is row 3. This
    // fails if load restores the rows but not the link between them.
    read.highlight(1, true);
    EXPECT_TRUE(static_cast<QvoIndexData*>(read.index(3, 0).internalPointer())->m_bHighlighted);
    EXPECT_EQ(saveToBytes(read), saveToBytes(model)) << "saved again, the same bytes";
}

TEST(TraceFile, AnyFormatVersionIsAccepted)
{
    QvoClientTraceModel model(10000, nullptr);
    addCompleteRead(model);
    moveNow(model);
    QByteArray bytes = saveToBytes(model);
    // Bytes 4 to 7 are the version field. Changing 0x111 to 7 must not matter, since the rest of
    // the file is read the same way.
    bytes.replace(4, 4, hex("00000007"));
    QvoClientTraceModel read(10000, nullptr);
    EXPECT_TRUE(loadBytes(read, bytes));
    EXPECT_EQ(read.rowCount(), 2);
}

// The reason a file is refused is the one the project's warning gives.
TEST(TraceFile, AWrongMagicNumberOrACutHeaderIsRefusedWithItsReason)
{
    // The same model is the source of the bytes and the target of the load, so it has two rows to
    // lose if a refused load touched it.
    QvoClientTraceModel model(10000, nullptr);
    addCompleteRead(model);
    moveNow(model);
    QByteArray bytes = saveToBytes(model);
    // The first byte is the highest of the magic number, so 0x328D47BC becomes 0x338D47BC, the
    // value the message must quote.
    bytes[0] = 0x33;
    qint64 consumed = 0;
    EXPECT_FALSE(loadBytes(model, bytes, &consumed));
    // Magic and version, four bytes each, have been read by then; the row and call counts have
    // not.
    EXPECT_EQ(consumed, 8);
    EXPECT_EQ(model.rowCount(), 2) << "the model keeps its rows";
    EXPECT_EQ(model.loadError(),
              QStringLiteral("it begins with 0x338D47BC, not with the client trace's magic number 0x328D47BC"));

    // The cuts fall before the first byte, inside the magic number, after the version, after the
    // row count and one byte short of the full header. At length 3 the reason must be the cut and
    // not a wrong magic number.
    for (int length : {0, 3, 8, 12, 15}) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(loadBytes(model, saveToBytes(model).left(length)));
        EXPECT_EQ(model.loadError(), QStringLiteral("it ends inside its 16-byte header"));
    }
    // A load that succeeds must also clear the reason left by the refused ones before it.
    EXPECT_TRUE(loadBytes(model, saveToBytes(model)));
    EXPECT_TRUE(model.loadError().isEmpty());
}

// Every way a file can be cut or bent is refused with a logged reason, and
// the model keeps what it had.
TEST(TraceFile, DamagedFilesAreRefusedAndLeaveTheModelAsItWas)
{
    QvoClientTraceModel source(10000, nullptr);
    OpenCalls openCalls;
    fillInterleaved(openCalls, source);
    const QByteArray good = saveToBytes(source);

    QvoClientTraceModel model(10000, nullptr);
    addCompleteRead(model);
    moveNow(model);
    // Tries each proper prefix of the good file, so the cut falls at every possible byte, within
    // fields as well as between records. ASSERT stops at the first bad length, as one fault would
    // otherwise repeat for many lengths.
    for (int length = 0; length < good.size(); ++length) {
        ASSERT_FALSE(loadBytes(model, good.left(length))) << "cut to " << length << " bytes";
        ASSERT_EQ(model.rowCount(), 2);
        ASSERT_FALSE(model.loadError().isEmpty());
    }

    // Bytes 8 to 15 hold the row count and the call count. The records behind them stay intact, so
    // a refusal comes from the counts alone.
    auto withHeader = [&](const char* rowsAndCalls) {
        QByteArray bytes = good;
        bytes.replace(8, 8, hex(rowsAndCalls));
        return bytes;
    };
    // The first record's row fields sit right behind the header.
    auto withFirstRows = [&](const char* rowFields) {
        QByteArray bytes = good;
        bytes.replace(16, 8, hex(rowFields));
        return bytes;
    };
    // The good file has 7 rows, 4 calls and {0, 2} first. Eight claimed rows leave one that no
    // record fills. Request row 7 is one past the last row, and so is distance 7 from row 0. {1,
    // 2} claims rows 1 and 3, which belong to b; {-1, 1} claims b's request row as an absolute
    // response row. With both counts at 7FFFFFFF, calls do not exceed rows, so that comparison
    // alone cannot catch it.
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"negative row count", withHeader("FFFFFFFF00000004")},
        {"huge row count", withHeader("7FFFFFFF00000004")},
        {"more calls than rows", withHeader("0000000300000004")},
        {"huge call count", withHeader("7FFFFFFF7FFFFFFF")},
        {"rows left empty", withHeader("0000000800000004")},
        {"neither request nor response row", withFirstRows("FFFFFFFFFFFFFFFF")},
        {"request row past the end", withFirstRows("0000000700000001")},
        {"response row past the end", withFirstRows("0000000000000007")},
        {"negative row", withFirstRows("FFFFFFF000000002")},
        {"request and response in one row", withFirstRows("0000000000000000")},
        {"a row claimed twice", withFirstRows("0000000100000002")},
        {"a response-only row claimed twice", withFirstRows("FFFFFFFF00000001")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(loadBytes(model, c.bytes));
        EXPECT_EQ(rowsOf(model), QStringLiteral("---> Read|<--- Read"));
        EXPECT_FALSE(model.loadError().isEmpty());
        // A percent sign left in the text would be a placeholder that QString::arg never filled.
        EXPECT_FALSE(model.loadError().contains(QStringLiteral("%"))) << model.loadError().toStdString();
    }
    EXPECT_TRUE(loadBytes(model, good)) << "the undamaged file still loads";
    // Seven and not nine: a load replaces the rows the model had instead of adding to them.
    EXPECT_EQ(model.rowCount(), 7);
}

TEST(TraceFile, AFileWithAServiceTheFilterLacksKeepsTheRowsConsistent)
{
    QvoClientTraceModel source(10000, nullptr);
    // Lets the source record service 408. The reading model gets no such filter, so it meets a
    // service in the file that it does not show.
    source.setFilter({408, int(ReadRequestId)});
    OpenCalls open;
    open.request(source, new QvoServiceData(408));
    addCompleteRead(source);
    moveNow(source);
    // The limit of three is just enough for the file's rows: the request of 408 and the two Read
    // rows. Two more make five, so the next move must drop two, of which only one was visible.
    QvoClientTraceModel read(3, nullptr);
    ASSERT_TRUE(loadBytes(read, saveToBytes(source)));
    EXPECT_EQ(rowsOf(read), QStringLiteral("---> Read|<--- Read"));
    addCompleteRead(read);
    moveNow(read); // trims the unshown row and the first Read row
    EXPECT_EQ(rowsOf(read), QStringLiteral("<--- Read|---> Read|<--- Read"));
}

// A call's stamps are the local time of their moment, shown and saved as
// the file has always held them: the local wall time of the moment.
TEST(TraceFile, ACallKeepsTheLocalTimeOfItsMoment)
{
    kelvo::LocalZone zone("Europe/Berlin");
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
    QvoClientTraceModel model(10000, nullptr);
    qint64 before = 0;
    qint64 after = 0;
    // The two clock readings enclose both stamps. The lambda writes to locals by reference, so the
    // thread must have finished when this call returns.
    kelvo::onFreshThread([&] {
        before = QDateTime::currentMSecsSinceEpoch();
        addCompleteRead(model);
        after = QDateTime::currentMSecsSinceEpoch();
    });
    moveNow(model);
    ASSERT_EQ(model.rowCount(), 2);
    // The exact millisecond of a stamp is unknown, so the shown text is compared with the texts
    // for the span from before to after.
    const QStringList possible = kelvo::localTexts(before, after, format);
    const QByteArray bytes = saveToBytes(model);
    QvoClientTraceModel read(10000, nullptr);
    ASSERT_TRUE(loadBytes(read, bytes));
    ASSERT_EQ(read.rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        const QString shown = model.index(row, 0).data().toString();
        EXPECT_TRUE(possible.contains(shown)) << shown.toStdString();
        EXPECT_EQ(read.index(row, 0).data().toString(), shown);
        // The bytes the system's local time of the moment writes.
        const auto* entry = static_cast<QvoIndexData*>(model.index(row, 0).internalPointer());
        // Row 0 is the request and row 1 the response, and each keeps its own stamp. The cast
        // gives both branches the common message type.
        const QvoMessageData* message = row == 0 ? static_cast<QvoMessageData*>(entry->m_pServiceData->m_pRequest)
                                                 : entry->m_pServiceData->m_pResponse;
        QByteArray expected;
        TraceStream out(&expected);
        // Rebuilding the stamp from its milliseconds gives a plain local date-time, whatever form
        // m_dateTime has itself. The search runs over the whole file, so the test does not depend
        // on the field's offset in the record.
        out << QDateTime::fromMSecsSinceEpoch(message->m_dateTime.toMSecsSinceEpoch());
        EXPECT_TRUE(bytes.contains(expected)) << expected.toHex().toStdString();
    }
}
