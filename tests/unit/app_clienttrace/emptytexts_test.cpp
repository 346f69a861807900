// Null and empty texts and byte strings of recorded messages through
// "trace.dat": a trace saved, loaded and saved again is the same file, and
// each message goes out as it was recorded.
#include "emptytextscall.h"
#include "tracetestsupport.h"

#include "qvoclienttracemodel.h"
#include "qvoindexdata.h"
#include "qvoservicedata.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void saveFile(const QvoClientTraceModel& model, const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_4_8);
    EXPECT_TRUE(model.save(out));
}

bool loadFile(QvoClientTraceModel& model, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_4_8);
    return model.load(in, 0) && in.atEnd();
}

QvoServiceData* serviceAt(const QvoClientTraceModel& model, int row)
{
    return static_cast<QvoIndexData*>(model.index(row, 0).internalPointer())->m_pServiceData;
}
} // namespace

TEST(TraceFileTexts, NullAndEmptyTextsSurviveLoadingAndSavingAgain)
{
    QvoServiceData* call = newEmptyTextsWriteCall();
    QvoClientTraceModel recorded(10000, nullptr);
    recorded.addRequest(call);
    recorded.addResponse(call);
    moveNow(recorded);

    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("trace.dat"));
    const QString second = dir.filePath(QStringLiteral("again.dat"));
    saveFile(recorded, first);
    QvoClientTraceModel loaded(10000, nullptr);
    ASSERT_TRUE(loadFile(loaded, first)) << loaded.loadError().toStdString();
    ASSERT_EQ(loaded.rowCount(), 2);
    saveFile(loaded, second);
    EXPECT_EQ(readFile(second).toHex().toStdString(), readFile(first).toHex().toStdString());
    EXPECT_FALSE(readFile(first).isEmpty());

    // The messages as recorded: the bytes the stack encoded from them.
    EXPECT_EQ(serviceAt(loaded, 0)->m_pRequest->encoded().toHex().toStdString(),
              serviceAt(recorded, 0)->m_pRequest->encoded().toHex().toStdString());
    EXPECT_EQ(serviceAt(loaded, 1)->m_pResponse->encoded().toHex().toStdString(),
              serviceAt(recorded, 1)->m_pResponse->encoded().toHex().toStdString());
}
