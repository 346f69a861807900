#ifndef STRUCTTEST_H
#define STRUCTTEST_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

#include "scripttest.h"
#include "uastructspec.h"

class UaStructPayload;

// A payload held with one reference of its own.
struct ReleasePayload
{
    void operator()(UaStructPayload* payload) const;
};
using HeldPayload = std::unique_ptr<UaStructPayload, ReleasePayload>;
HeldPayload hold(UaStructPayload* payload);

// Script tests of the structure wrappers: the generated types looked up by
// name, and a filler that gives every field reachable from an object a value
// other than its default, one that survives the stack's C structures and a
// trace.
//
// Scripts of these tests have four helpers besides the wrappers:
// reload(o) (o saved and loaded into a new object of its type),
// savedHex(o) (what o saves, in hexadecimal), loadHex(o, hex) (the result
// of loading those bytes into o), and viaStack(o) (o written into its C
// structure and attached to a new object, which it returns; it throws when
// the C structure is not left empty).
class StructTest : public ScriptTest
{
public:
    // The payload of a structure object; null for anything else.
    static UaStructPayload* payloadOfValue(const QScriptValue& value);
    // What a payload saves, whatever save answers.
    static QByteArray savedBytes(const UaStructPayload& payload);

protected:
    void SetUp() override;


    static QList<const UaStructSpec*> specs();
    static const UaStructSpec* spec(const QString& name);
    // Whether a script type ("UaStrings", "UaNodeId") is an array type.
    static bool isArrayName(const QString& name) { return !spec(name.mid(2)) && name.endsWith(QLatin1Char('s')); }
    static QString scriptName(const UaStructSpec* spec) { return QStringLiteral("Ua%1").arg(QLatin1String(spec->name)); }

    // The payload of the structure object that the script expression gives.
    UaStructPayload* payload(const QString& expression);

    // Fills the object at path (a script expression that can be assigned
    // to), and everything nested in it.
    void fill(const QString& path);

    // The bytes a payload saves.
    static QByteArray saved(const UaStructPayload& payload);
    QByteArray saved(const QString& expression) { return saved(*payload(expression)); }
    // Loads bytes into the structure object that expression gives; the
    // result of load.
    bool load(const QString& expression, const QByteArray& bytes);
    // Saves the structure object of the script variable from and loads it
    // into a new object of its type, the script variable to.
    void reload(const QString& from, const QString& to);

private:
    void fillNested(const QString& path, const QString& handleType);
};

// A zeroed, initialised C structure of a type, cleared when it goes.
class CValue
{
public:
    explicit CValue(const UaStructSpec& spec);
    ~CValue();
    CValue(const CValue&) = delete;
    CValue& operator=(const CValue&) = delete;
    void* data() { return m_bytes.data(); }
    // Whether it holds exactly what a freshly initialised one holds.
    bool isEmpty() const;

private:
    const UaStructSpec& m_spec;
    QByteArray m_bytes;
};

#endif // STRUCTTEST_H
