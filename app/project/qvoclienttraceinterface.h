#ifndef QVOCLIENTTRACEINTERFACE_H
#define QVOCLIENTTRACEINTERFACE_H

#include <QString>

#include <functional>

class QDataStream;

// What the project needs of the client trace of a client project: empty it,
// read and write it as a binary stream ("trace.dat"), and its modified flag.
// The client-trace model implements it; the project owns the model and
// deletes it through this interface. The project's streams are pinned to
// QDataStream::Qt_4_8, so a saved trace does not change with the Qt version.
class QvoClientTraceInterface
{
public:
    virtual ~QvoClientTraceInterface() = default;

    // Removes every recorded service.
    virtual void clear() = 0;
    // Replaces the content with a trace written by save(); false when the
    // stream holds no trace or a record does not load. version is handed to
    // the records (the project passes 0).
    virtual bool load(QDataStream& stream, int version) = 0;
    // Why the last load returned false, in words for the user; empty when
    // the trace does not say.
    virtual QString loadError() const { return QString(); }
    // Writes the whole trace, beginning with its magic word and version.
    virtual bool save(QDataStream& stream) const = 0;

    // Writes the trace to the file through a temporary file beside it, one
    // record at a time, so that a large trace never stands whole in memory;
    // a failure keeps the old file and gives the reason. beforeReplacing,
    // when given, runs once the trace is written and before it takes the old
    // file's place; its false (with its reason) fails the save.
    bool saveToFile(const QString& path, QString* errorText = nullptr,
                    const std::function<bool(QString* reason)>& beforeReplacing = nullptr) const;

    // Takes in what was recorded but has not reached the rows yet, so that
    // a save or a close sees every call.
    virtual void flushPending() {}

    // Calls that the trace file held, as last read or written, and that the
    // trace no longer holds (newer calls took their place, or the trace was
    // cleared): a save would lose them. traceFileWritten tells the trace
    // that the file now holds what its last save wrote.
    virtual int fileCallsGone() const { return 0; }
    virtual void traceFileWritten() {}

    virtual bool isModified() const = 0;
    virtual void setModified(bool modified) = 0;
};

#endif // QVOCLIENTTRACEINTERFACE_H
