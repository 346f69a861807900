/*
 * Wraps Qt's host lookup for scripts. A handle holds one reference on a payload that keeps the
 * last result: lookupHost replaces it, and addresses, hostName and errorString read it afterwards.
 * The local host and domain names are asked of Qt at each call and need no lookup.
 */
#include "hostinfo.h"

#include <QHostAddress>
#include <QScriptContext>
#include <QScriptEngine>

#include "opcua_statuscodes.h"
#include "uascriptsupport.h"
#include "uastrings.h"

int HostInfoPrivate::addRef() const
{
    return m_ref.fetchAndAddOrdered(1) + 1;
}

int HostInfoPrivate::release() const
{
    // Decides on the count this very decrement produced. Reading m_ref again could let two threads
    // both see 0 and delete twice.
    const int left = m_ref.fetchAndAddOrdered(-1) - 1;
    if (left == 0)
        delete this;
    return left;
}

// A new payload counts 0 references; the constructor delegated to raises that to 1.
HostInfoClass::HostInfoClass()
    : HostInfoClass(new HostInfoPrivate)
{
}

// Adds a reference of its own, so the payload may already be shared, but it must not be null.
HostInfoClass::HostInfoClass(const HostInfoPrivate* payload)
    : d(const_cast<HostInfoPrivate*>(payload))
{
    d->addRef();
}

HostInfoClass::~HostInfoClass()
{
    d->release();
}

void HostInfoClass::registerObjectType(QScriptEngine* engine)
{
    QScriptValue constructor = engine->newQMetaObject(&staticMetaObject, engine->newFunction(&construct));
    // Set on the constructor itself, so scripts can call HostInfo.localDomainName() without
    // creating an object.
    constructor.setProperty(QStringLiteral("localDomainName"), engine->newFunction(&localDomainName));
    constructor.setProperty(QStringLiteral("localHostName"), engine->newFunction(&localHostName));
    engine->globalObject().setProperty(QStringLiteral("HostInfo"), constructor);
    qScriptRegisterMetaType<HostInfoClass*>(engine, &pointerToScriptValue, &pointerFromScriptValue);
}

QScriptValue HostInfoClass::construct(QScriptContext* context, QScriptEngine* engine)
{
    Q_UNUSED(context);
    // The engine's garbage collector deletes the handle, which then drops its reference on the
    // payload.
    return engine->newQObject(new HostInfoClass, QScriptEngine::ScriptOwnership);
}

QScriptValue HostInfoClass::localHostName(QScriptContext* context, QScriptEngine* engine)
{
    Q_UNUSED(context);
    return QScriptValue(engine, QHostInfo::localHostName());
}

QScriptValue HostInfoClass::localDomainName(QScriptContext* context, QScriptEngine* engine)
{
    Q_UNUSED(context);
    return QScriptValue(engine, QHostInfo::localDomainName());
}

QScriptValue HostInfoClass::pointerToScriptValue(QScriptEngine* engine, HostInfoClass* const& handle)
{
    // Ownership passes to the engine, so native code must not delete the handle afterwards.
    return handle ? engine->newQObject(handle, QScriptEngine::ScriptOwnership) : engine->nullValue();
}

void HostInfoClass::pointerFromScriptValue(const QScriptValue& value, HostInfoClass*& handle)
{
    // The cast gives null for a value that is no object or one of another class.
    handle = qobject_cast<HostInfoClass*>(value.toQObject());
    if (!handle)
        uaThrowTypeError(value.engine());
}

QString HostInfoClass::toString() const
{
    return QStringLiteral("HostName: %1 - LocalHostName: %2 - LocalDomainName: %3")
        .arg(d->m_hostInfo.hostName())
        .arg(QHostInfo::localHostName())
        .arg(QHostInfo::localDomainName());
}

UaStatusCodeClass HostInfoClass::lookupHost(QString name)
{
    // Stored even on failure, so errorString describes this lookup and an earlier result is gone.
    d->m_hostInfo = QHostInfo::fromName(name);
    return UaStatusCodeClass(d->m_hostInfo.error() == QHostInfo::NoError ? OpcUa_Good : OpcUa_Bad);
}

// Builds a new list at each call, empty while no lookup has found an address.
UaStringsClass* HostInfoClass::addresses() const
{
    QStringList texts;
    for (const QHostAddress& address : d->m_hostInfo.addresses())
        texts << address.toString();
    return new UaStringsClass(texts);
}

QString HostInfoClass::hostName() const
{
    return d->m_hostInfo.hostName();
}

QString HostInfoClass::errorString() const
{
    return d->m_hostInfo.errorString();
}
