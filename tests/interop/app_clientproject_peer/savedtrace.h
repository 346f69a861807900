// The client trace a run of the program saved, read back as the program
// reads it. The tests of this folder share it.
#ifndef SAVEDTRACE_H
#define SAVEDTRACE_H

#include "tracetestsupport.h"

#include "qvoclienttracemodel.h"
#include "qvoindexdata.h"
#include "qvoservicedata.h"
#include "stackruntime.h"
#include "uascriptregistry.h"

#include <QFile>
#include <QScriptEngine>

#include <gtest/gtest.h>

#include <functional>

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

} // namespace clientproject

#endif // SAVEDTRACE_H
