#ifndef QVOMESSAGEDATA_H
#define QVOMESSAGEDATA_H

#include <QByteArray>
#include <QDateTime>
#include <QMutex>

#include <memory>

#include "opcua_encodeabletype.h"

class QDataStream;
class QObject;
class QString;
struct QvoTraceMessageType;

// One recorded message of a client trace: when it was recorded and the
// message itself, kept as the stack's binary encoding of it. A script
// wrapper of the message costs many times what the message weighs (an
// empty DataValue is one byte on the wire and a payload object in a
// wrapper), so the wrapper is made only when someone looks at the message
// (the details tree, a hook, the trace file) and is theirs to delete.
//
// A record only holds messages of the classes its kind accepts, so that a
// trace file cannot make the tool create anything else.
//
// The message may be let go of (clear) by another thread than the one that
// reads it: the trace gives up its oldest calls from the proxy's threads
// while the GUI thread may show them. The message is read and changed under
// the record's own lock; the date-time is written before the record is
// handed over and stays.
class QvoMessageData
{
public:
    virtual ~QvoMessageData();

    // Keeps the stack's C value of the type; false, and the record left
    // empty, for a type this kind does not accept or a value that does not
    // encode.
    bool setMessage(const void* cValue, OpcUa_EncodeableType* type);
    // Keeps what the wrapper holds (it stays the caller's); null empties the
    // record. False, and the record left empty, for a class this kind does
    // not accept or a content that does not encode.
    bool setObject(const QObject* wrapper);
    void clear();

    bool hasObject() const;
    // A new wrapper of the message, the caller's; null without one.
    std::unique_ptr<QObject> object() const;
    // The wrapper class of the message, "UaReadRequestClass"; empty without one.
    QString className() const;
    // The message's encoded bytes.
    QByteArray encoded() const;
    // What the message keeps in memory beyond the record itself.
    qint64 memoryCost() const;

    // What the record holds at one moment: written later as it was, also
    // when the record lets go of its message meanwhile.
    struct Content
    {
        QDateTime dateTime;
        const QvoTraceMessageType* type = nullptr;
        QByteArray encoded;
    };
    Content content() const;

    // Date-time, presence flag, class name and the wrapper's own bytes; false
    // when the message cannot be turned into its wrapper or the wrapper does
    // not save.
    bool save(QDataStream& stream) const;
    static bool save(QDataStream& stream, const Content& content);
    // Reads what save wrote; false (with the reason when error is given) for
    // an unknown or unaccepted class name, an object that does not load or
    // does not encode, or a stream that ends early. version goes to the
    // object's load.
    bool load(QDataStream& stream, int version, QString* error = nullptr);

    QDateTime m_dateTime;

protected:
    QvoMessageData() = default;
    // The accepted message type of a wrapper class name or of a stack type;
    // null when this kind of record does not hold it.
    virtual const QvoTraceMessageType* typeNamed(const QString& className) const = 0;
    virtual const QvoTraceMessageType* typeOf(const OpcUa_EncodeableType* type) const = 0;

private:
    QvoMessageData(const QvoMessageData&) = delete;
    QvoMessageData& operator=(const QvoMessageData&) = delete;

    // Replaces the message; what it held is freed outside the lock.
    void replace(const QvoTraceMessageType* type, QByteArray encoded);
    // The message's type and a copy of its bytes (which share the block),
    // taken together.
    const QvoTraceMessageType* content(QByteArray* bytes) const;

    mutable QMutex m_mutex;
    const QvoTraceMessageType* m_pType = nullptr;
    QByteArray m_encoded;
};

// A recorded request: a request of one of the recorded services.
class QvoRequestData : public QvoMessageData
{
protected:
    const QvoTraceMessageType* typeNamed(const QString& className) const override;
    const QvoTraceMessageType* typeOf(const OpcUa_EncodeableType* type) const override;
};

// A recorded response: a response of one of the recorded services, or the
// response header of a ServiceFault.
class QvoResponseData : public QvoMessageData
{
protected:
    const QvoTraceMessageType* typeNamed(const QString& className) const override;
    const QvoTraceMessageType* typeOf(const OpcUa_EncodeableType* type) const override;
};

#endif // QVOMESSAGEDATA_H
