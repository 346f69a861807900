#include "qvomessagedata.h"

#include "qvoclienttraceservices.h"
#include "qvokeptarrays.h"
#include "qvoserializeuaobject.h"
#include "uastructpayload.h"
#include "uastructspec.h"
#include "uastructures.h"

#include "opcua_encodeableobject.h"
#include "opcua_memorystream.h"
#include "opcua_types.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <limits>
#include <utility>
#include <vector>

// A message type a record kind holds: its wrapper and its stack type.
struct QvoTraceMessageType
{
    QString className;
    const UaStructSpec* spec;
    OpcUa_EncodeableType* type;
};

namespace
{
// Reasons a trace file does not load, in the trace model's words.
QString traceText(const char* text)
{
    return QCoreApplication::translate("QvoClientTraceModel", text);
}

// The message types of one record kind, by wrapper class name and by the
// stack's type id.
class QvoTraceMessageTypes
{
public:
    QvoTraceMessageTypes(const char* suffix, const char* extra)
    {
        QHash<QString, const UaStructSpec*> specs;
        for (const UaStructSpec* spec : uaGeneratedStructureSpecs())
            specs.insert(QLatin1String(spec->name), spec);
        QHash<QString, OpcUa_EncodeableType*> stackTypes;
        for (OpcUa_EncodeableType** type = OpcUa_KnownEncodeableTypes; *type; ++type)
            stackTypes.insert(QLatin1String((*type)->TypeName), *type);
        QStringList names;
        for (int i = 0; i < qvoTraceServiceCount; ++i)
            if (qvoTraceServices[i].recorded)
                names << QLatin1String(qvoTraceServices[i].name) + QLatin1String(suffix);
        if (extra)
            names << QLatin1String(extra);
        m_types.reserve(size_t(names.size()));
        for (const QString& name : qAsConst(names)) {
            const UaStructSpec* spec = specs.value(name);
            OpcUa_EncodeableType* type = stackTypes.value(name);
            if (spec && type)
                m_types.push_back({QStringLiteral("Ua%1Class").arg(name), spec, type});
        }
        for (const QvoTraceMessageType& type : m_types) {
            m_byName.insert(type.className, &type);
            m_byId.insert(type.type->TypeId, &type);
        }
    }
    const QvoTraceMessageType* named(const QString& className) const { return m_byName.value(className); }
    // The table's copy of a descriptor is not the descriptor itself: known
    // by its id, all of them being the standard's.
    const QvoTraceMessageType* of(const OpcUa_EncodeableType* type) const
    {
        return type && !type->NamespaceUri ? m_byId.value(type->TypeId) : nullptr;
    }

private:
    std::vector<QvoTraceMessageType> m_types;
    QHash<QString, const QvoTraceMessageType*> m_byName;
    QHash<quint32, const QvoTraceMessageType*> m_byId;
};

const QvoTraceMessageTypes& requestTypes()
{
    static const QvoTraceMessageTypes types("Request", nullptr);
    return types;
}

const QvoTraceMessageTypes& responseTypes()
{
    static const QvoTraceMessageTypes types("Response", "ResponseHeader");
    return types;
}

// A C value of the type, initialised, freed with its content by the deleter.
struct CValueDeleter
{
    OpcUa_EncodeableType* type;
    void operator()(void* value) const { OpcUa_EncodeableObject_Delete(type, &value); }
};
using CValue = std::unique_ptr<void, CValueDeleter>;

CValue newCValue(OpcUa_EncodeableType* type)
{
    void* value = nullptr;
    if (OpcUa_IsBad(OpcUa_EncodeableObject_Create(type, &value)))
        value = nullptr;
    return CValue(value, CValueDeleter{type});
}

// Encoded once, straight into the array the record keeps: a large message
// is neither copied out of a stream nor moved as a stream grows.
bool encode(const void* cValue, OpcUa_EncodeableType* type, QByteArray* bytes)
{
    OpcUa_Int32 size = -1;
    OpcUa_StatusCode status = OpcUa_EncodeableObject_GetSize(type, const_cast<void*>(cValue), nullptr, &size);
    // An array holds a little less than the largest int.
    if (OpcUa_IsBad(status) || size < 0 || size > std::numeric_limits<int>::max() - 64)
        return false;
    QByteArray encoded = QvoKeptArrays::take(size);
    OpcUa_OutputStream* stream = nullptr;
    status = OpcUa_MemoryStream_CreateWriteableIn(reinterpret_cast<OpcUa_Byte*>(encoded.data()),
                                                  OpcUa_UInt32(size), &stream);
    if (OpcUa_IsGood(status))
        status = OpcUa_EncodeableObject_Encode(type, const_cast<void*>(cValue), nullptr, stream);
    if (OpcUa_IsGood(status))
        status = OpcUa_Stream_Close(stream);
    OpcUa_UInt32 length = 0;
    if (OpcUa_IsGood(status))
        status = OpcUa_Stream_GetPosition(stream, &length);
    OpcUa_Stream_Delete(&stream);
    // The size told is what was written, or the bytes would be another
    // message's.
    if (OpcUa_IsBad(status) || length != OpcUa_UInt32(size))
        return false;
    *bytes = std::move(encoded);
    return true;
}

// A new wrapper of the encoded message of the type; null when there is none
// or it does not decode.
std::unique_ptr<QObject> decode(const QvoTraceMessageType* type, const QByteArray& bytes)
{
    if (!type)
        return nullptr;
    CValue value = newCValue(type->type);
    if (!value)
        return nullptr;
    OpcUa_InputStream* stream = nullptr;
    OpcUa_StatusCode status = OpcUa_MemoryStream_CreateReadable(
        reinterpret_cast<OpcUa_Byte*>(const_cast<char*>(bytes.constData())), OpcUa_UInt32(bytes.size()), OpcUa_False,
        &stream);
    if (OpcUa_IsGood(status))
        status = OpcUa_EncodeableObject_Decode(type->type, stream, nullptr, value.get());
    OpcUa_Stream_Delete(&stream);
    if (OpcUa_IsBad(status))
        return nullptr;
    return std::unique_ptr<QObject>(type->spec->createHandle(type->spec->createFromC(value.get())));
}
} // namespace

QvoMessageData::~QvoMessageData() = default;

bool QvoMessageData::setMessage(const void* cValue, OpcUa_EncodeableType* type)
{
    const QvoTraceMessageType* accepted = typeOf(type);
    QByteArray bytes;
    if (!accepted || !cValue || !encode(cValue, accepted->type, &bytes)) {
        clear();
        return false;
    }
    replace(accepted, std::move(bytes));
    return true;
}

bool QvoMessageData::setObject(const QObject* wrapper)
{
    clear();
    if (!wrapper)
        return true;
    const QvoTraceMessageType* accepted = typeNamed(QString::fromLatin1(wrapper->metaObject()->className()));
    const UaStructPayload* payload = accepted ? accepted->spec->payloadOf(const_cast<QObject*>(wrapper)) : nullptr;
    if (!payload)
        return false;
    CValue value = newCValue(accepted->type);
    return value && OpcUa_IsGood(payload->copyToC(value.get())) && setMessage(value.get(), accepted->type);
}

void QvoMessageData::clear()
{
    replace(nullptr, QByteArray());
}

void QvoMessageData::replace(const QvoTraceMessageType* type, QByteArray encoded)
{
    {
        QMutexLocker lock(&m_mutex);
        m_pType = type;
        m_encoded.swap(encoded);
    }
    // What the record let go of may serve the next large message.
    QvoKeptArrays::keep(std::move(encoded));
}

const QvoTraceMessageType* QvoMessageData::content(QByteArray* bytes) const
{
    QMutexLocker lock(&m_mutex);
    *bytes = m_encoded;
    return m_pType;
}

std::unique_ptr<QObject> QvoMessageData::object() const
{
    QByteArray bytes;
    const QvoTraceMessageType* type = content(&bytes);
    return decode(type, bytes);
}

bool QvoMessageData::hasObject() const
{
    QMutexLocker lock(&m_mutex);
    return m_pType != nullptr;
}

QByteArray QvoMessageData::encoded() const
{
    QMutexLocker lock(&m_mutex);
    return m_encoded;
}

QString QvoMessageData::className() const
{
    QMutexLocker lock(&m_mutex);
    return m_pType ? m_pType->className : QString();
}

qint64 QvoMessageData::memoryCost() const
{
    QMutexLocker lock(&m_mutex);
    // The block's own header besides its bytes.
    return m_encoded.isNull() ? 0 : qint64(m_encoded.capacity()) + qint64(sizeof(QArrayData));
}

QvoMessageData::Content QvoMessageData::content() const
{
    Content taken;
    taken.dateTime = m_dateTime;
    taken.type = content(&taken.encoded);
    return taken;
}

bool QvoMessageData::save(QDataStream& stream) const
{
    return save(stream, content());
}

bool QvoMessageData::save(QDataStream& stream, const Content& content)
{
    // The file keeps a call's time as a local wall time, whatever offset the
    // time was taken at.
    const QDateTime& time = content.dateTime;
    stream << (time.timeSpec() == Qt::LocalTime ? time : QDateTime(time.date(), time.time(), Qt::LocalTime));
    const QvoTraceMessageType* type = content.type;
    const std::unique_ptr<QObject> wrapper = decode(type, content.encoded);
    // A message the stack cannot read back (which it wrote itself) is
    // written as absent, so that the rest of the file still reads.
    if (!wrapper) {
        stream << false;
        return true;
    }
    stream << true << type->className;
    const auto* serializable = dynamic_cast<const QvoSerializeUaObject*>(wrapper.get());
    return serializable && serializable->save(stream);
}

bool QvoMessageData::load(QDataStream& stream, int version, QString* error)
{
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QString endsEarly = traceText("the file ends inside it");
    stream >> m_dateTime;
    clear();
    bool present = false;
    stream >> present;
    if (stream.status() != QDataStream::Ok)
        return fail(endsEarly);
    if (!present)
        return true;
    QString className;
    stream >> className;
    if (stream.status() != QDataStream::Ok)
        return fail(endsEarly);
    const QvoTraceMessageType* accepted = typeNamed(className);
    if (QMetaType::type(className.toLatin1().constData()) == QMetaType::UnknownType || !accepted)
        return fail(traceText("it names the class \"%1\", which this record cannot hold").arg(className));
    const std::unique_ptr<QObject> wrapper(accepted->spec->createHandle(accepted->spec->create()));
    auto* serializable = dynamic_cast<QvoSerializeUaObject*>(wrapper.get());
    if (!serializable || !serializable->load(stream, version) || stream.status() != QDataStream::Ok)
        return fail(stream.status() == QDataStream::Ok ? traceText("its %1 does not load").arg(className) : endsEarly);
    if (!setObject(wrapper.get()))
        return fail(traceText("its %1 cannot be encoded").arg(className));
    return true;
}

const QvoTraceMessageType* QvoRequestData::typeNamed(const QString& className) const
{
    return requestTypes().named(className);
}

const QvoTraceMessageType* QvoRequestData::typeOf(const OpcUa_EncodeableType* type) const
{
    return requestTypes().of(type);
}

const QvoTraceMessageType* QvoResponseData::typeNamed(const QString& className) const
{
    return responseTypes().named(className);
}

const QvoTraceMessageType* QvoResponseData::typeOf(const OpcUa_EncodeableType* type) const
{
    return responseTypes().of(type);
}
