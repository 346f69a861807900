#ifndef STRUCTTEST_H
#define STRUCTTEST_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstddef>
#include <memory>

#include "scripttest.h"
#include "uastructspec.h"

class UaStructPayload;

// A script and the text it must give. Markers in the text stand for the
// texts of default values: {rh} request header, {resp} response header, {ad}
// application description, {dt} DateTime, {sc} StatusCode, {di}
// DiagnosticInfo, {eo} ExtensionObject. "TypeError:" asks for an error of
// that kind, a text beginning with "RangeError:" for exactly that error.
struct ScriptRow
{
    const char* script;
    const char* expected;
};

// A property of a script type and the name of the type it must have.
struct PropertyTypeRow
{
    const char* type;
    const char* property;
    const char* propertyType;
};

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

    // Runs every row, each in the engine of this test.
    template <std::size_t N>
    void checkRows(const ScriptRow (&rows)[N])
    {
        for (const ScriptRow& row : rows)
            checkRow(row);
    }
    void checkRow(const ScriptRow& row);
    // Checks the type of each property and that it is an ordinary stored
    // property that scripts read and write.
    template <std::size_t N>
    void checkPropertyTypes(const PropertyTypeRow (&rows)[N])
    {
        for (const PropertyTypeRow& row : rows)
            checkPropertyType(row);
    }
    void checkPropertyType(const PropertyTypeRow& row);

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
