#ifndef HOSTINFO_H
#define HOSTINFO_H

#include <QAtomicInt>
#include <QHostInfo>
#include <QObject>

#include "uastatuscodeclass.h"

class QScriptContext;
class QScriptEngine;
class UaStringsClass;

// The payload of HostInfo: the result of the last lookup.
class HostInfoPrivate
{
public:
    HostInfoPrivate() = default;
    HostInfoPrivate(const HostInfoPrivate&) = delete;
    HostInfoPrivate& operator=(const HostInfoPrivate&) = delete;

    int addRef() const;
    int release() const;

    QHostInfo m_hostInfo{-1};

private:
    ~HostInfoPrivate() = default;
    mutable QAtomicInt m_ref{0};
};

// The script class "HostInfo": host-name lookup (Qt's blocking resolution)
// and the local host and domain names, also as functions of the global
// "HostInfo" itself.
class HostInfoClass : public QObject
{
    Q_OBJECT

public:
    HostInfoClass();
    explicit HostInfoClass(const HostInfoPrivate* payload);
    ~HostInfoClass() override;
    HostInfoClass(const HostInfoClass&) = delete;
    HostInfoClass& operator=(const HostInfoClass&) = delete;

    static void registerObjectType(QScriptEngine* engine);
    static QScriptValue construct(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue localHostName(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue localDomainName(QScriptContext* context, QScriptEngine* engine);
    static QScriptValue pointerToScriptValue(QScriptEngine* engine, HostInfoClass* const& handle);
    static void pointerFromScriptValue(const QScriptValue& value, HostInfoClass*& handle);

public slots:
    QString toString() const;
    // Good when the name resolved, else Bad; errorString() tells why.
    UaStatusCodeClass lookupHost(QString name);
    UaStringsClass* addresses() const;
    QString hostName() const;
    QString errorString() const;

private:
    HostInfoPrivate* d;
};

Q_DECLARE_METATYPE(HostInfoClass*)

#endif // HOSTINFO_H
