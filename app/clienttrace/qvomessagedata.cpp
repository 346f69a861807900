#include "qvomessagedata.h"

#include "qvoclienttraceservices.h"
#include "qvoserializeuaobject.h"
#include "uastructspec.h"
#include "uastructures.h"

#include <QDataStream>
#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace
{
// The structure types a record kind may hold, by wrapper class name.
QHash<QString, const UaStructSpec*> acceptedSpecs(const char* suffix, const char* extra)
{
    QHash<QString, const UaStructSpec*> specs;
    for (const UaStructSpec* spec : uaGeneratedStructureSpecs())
        specs.insert(QLatin1String(spec->name), spec);
    QHash<QString, const UaStructSpec*> accepted;
    auto accept = [&](const QString& typeName) {
        if (const UaStructSpec* spec = specs.value(typeName))
            accepted.insert(QStringLiteral("Ua%1Class").arg(typeName), spec);
    };
    for (int i = 0; i < qvoTraceServiceCount; ++i)
        if (qvoTraceServices[i].recorded)
            accept(QLatin1String(qvoTraceServices[i].name) + QLatin1String(suffix));
    if (extra)
        accept(QLatin1String(extra));
    return accepted;
}

QObject* createAccepted(const QHash<QString, const UaStructSpec*>& accepted, const QString& className)
{
    const UaStructSpec* spec = accepted.value(className);
    return spec ? spec->createHandle(spec->create()) : nullptr;
}
} // namespace

QvoMessageData::~QvoMessageData()
{
    delete m_pObject;
}

bool QvoMessageData::save(QDataStream& stream) const
{
    stream << m_dateTime;
    if (!m_pObject) {
        stream << false;
        return true;
    }
    stream << true << QString::fromLatin1(m_pObject->metaObject()->className());
    const auto* serializable = dynamic_cast<const QvoSerializeUaObject*>(m_pObject);
    return serializable && serializable->save(stream);
}

bool QvoMessageData::load(QDataStream& stream, int version)
{
    stream >> m_dateTime;
    delete m_pObject;
    m_pObject = nullptr;
    bool present = false;
    stream >> present;
    if (stream.status() != QDataStream::Ok)
        return false;
    if (!present)
        return true;
    QString className;
    stream >> className;
    if (stream.status() != QDataStream::Ok || QMetaType::type(className.toLatin1().constData()) == QMetaType::UnknownType)
        return false;
    m_pObject = createObject(className);
    auto* serializable = dynamic_cast<QvoSerializeUaObject*>(m_pObject);
    if (!serializable)
        return false;
    return serializable->load(stream, version) && stream.status() == QDataStream::Ok;
}

QObject* QvoRequestData::createObject(const QString& className) const
{
    static const QHash<QString, const UaStructSpec*> accepted = acceptedSpecs("Request", nullptr);
    return createAccepted(accepted, className);
}

QObject* QvoResponseData::createObject(const QString& className) const
{
    static const QHash<QString, const UaStructSpec*> accepted = acceptedSpecs("Response", "ResponseHeader");
    return createAccepted(accepted, className);
}
