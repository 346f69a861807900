// The client trace a run of the program saved, read back as the program
// reads it. The tests of this folder share it.
#ifndef SAVEDTRACE_H
#define SAVEDTRACE_H

#include "tracetestsupport.h"

#include "qvoclienttracemodel.h"
#include "qvoindexdata.h"
#include "qvoservicedata.h"
#include "stackruntime.h"
#include "uaresponseheaderclass.h"
#include "uastatuscodeclass.h"
#include "uascriptregistry.h"

#include <QFile>
#include <QList>
#include <QSet>
#include <QScriptEngine>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace clientproject
{
// Hands the record of every row of the trace file to the visitor, with the
// stack running and every wrapper class known, as in the program; a file
// that does not load fails the test.
inline void visitSavedTrace(const QString& path, const std::function<void(const QvoServiceData&)>& visit)
{
    QvoStackRuntime stack;
    if (!stack.start()) {
        ADD_FAILURE() << "the stack did not start";
        return;
    }
    {
        QScriptEngine engine;
        for (const UaScriptClassEntry& entry : uaScriptClasses())
            entry.registerObjectType(&engine);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no trace file: " << path.toStdString();
        return;
    }
    TraceStream stream(file.readAll());
    QvoClientTraceModel model(1000000, nullptr);
    EXPECT_TRUE(model.load(stream, 0)) << model.loadError().toStdString();
    for (int row = 0; row < model.rowCount(); ++row)
        visit(*static_cast<QvoIndexData*>(model.index(row, 0).internalPointer())->m_pServiceData);
}

// The ServiceResult of each call of the trace file, in its order: a call's
// request and its answer are two rows of one record. A response that is no
// fault has none of its own here (0xFFFFFFFF), nor has a call without answer.
inline QList<quint32> savedServiceResults(const QString& path)
{
    QSet<const QvoServiceData*> seen;
    QList<quint32> results;
    visitSavedTrace(path, [&](const QvoServiceData& record) {
        if (seen.contains(&record))
            return;
        seen.insert(&record);
        const std::unique_ptr<QObject> object = record.m_pResponse->object();
        auto* header = object ? qobject_cast<UaResponseHeaderClass*>(object.get()) : nullptr;
        const std::unique_ptr<UaStatusCodeClass> result(header ? header->getServiceResult() : nullptr);
        results << (result ? quint32(result->getStatusCode()) : 0xFFFFFFFFu);
    });
    return results;
}

} // namespace clientproject

#endif // SAVEDTRACE_H
