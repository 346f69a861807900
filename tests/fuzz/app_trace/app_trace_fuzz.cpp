// The client trace "trace.dat": any bytes for the trace model's reader, in
// the stream format the project opens it with. A trace it takes, it saves,
// and what it saved it takes again.
#include "appfuzz.h"
#include "qvoclienttracemodel.h"
#include "qvowexproject.h"
#include "uascriptregistry.h"

#include <QByteArray>
#include <QDataStream>
#include <QScriptEngine>

namespace {

bool load(QvoClientTraceModel& model, const QByteArray& bytes)
{
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_4_8);
    return model.load(stream, 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    appfuzz::start();
    // Records name their wrapper classes, which the program makes known
    // with its first script engine.
    QScriptEngine engine;
    for (const UaScriptClassEntry& entry : uaScriptClasses())
        entry.registerObjectType(&engine);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QvoClientTraceModel model(QvoWexProject::ClientTraceCapacity, nullptr);
    if (!load(model, QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size))))
        return 0;
    QByteArray saved;
    QDataStream out(&saved, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_8);
    if (!model.save(out) || out.status() != QDataStream::Ok)
        appfuzz::fail("a trace read cannot be saved");
    QvoClientTraceModel again(QvoWexProject::ClientTraceCapacity, nullptr);
    if (!load(again, saved))
        appfuzz::fail("a trace saved cannot be read");
    return 0;
}
