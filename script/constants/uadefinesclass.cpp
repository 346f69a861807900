#include "uadefinesclass.h"

#include <QMetaEnum>
#include <QScriptContext>
#include <QScriptEngine>
#include <QScriptValue>

#include <limits>

#include "uadatetimeclass.h"
#include "uaidentifiertable.h"
#include "uascriptenums.h"
#include "uascriptsupport.h"

namespace
{
struct NumericConstant
{
    const char* name;
    double value;
};

template <class T>
constexpr double lowest()
{
    return static_cast<double>(std::numeric_limits<T>::lowest());
}

template <class T>
constexpr double highest()
{
    return static_cast<double>(std::numeric_limits<T>::max());
}

// "Float_Min" and "Double_Min" are the smallest positive normal numbers, not
// the most negative ones. No entries for the 64-bit integers: a script
// number cannot hold them exactly.
const NumericConstant s_aNumericConstants[] = {
    {"SByte_Min", lowest<OpcUa_SByte>()},       {"SByte_Max", highest<OpcUa_SByte>()},
    {"Byte_Min", lowest<OpcUa_Byte>()},         {"Byte_Max", highest<OpcUa_Byte>()},
    {"Int16_Min", lowest<OpcUa_Int16>()},       {"Int16_Max", highest<OpcUa_Int16>()},
    {"UInt16_Min", lowest<OpcUa_UInt16>()},     {"UInt16_Max", highest<OpcUa_UInt16>()},
    {"Int32_Min", lowest<OpcUa_Int32>()},       {"Int32_Max", highest<OpcUa_Int32>()},
    {"UInt32_Min", lowest<OpcUa_UInt32>()},     {"UInt32_Max", highest<OpcUa_UInt32>()},
    {"Float_Min", std::numeric_limits<OpcUa_Float>::min()},   {"Float_Max", highest<OpcUa_Float>()},
    {"Double_Min", std::numeric_limits<OpcUa_Double>::min()}, {"Double_Max", highest<OpcUa_Double>()},
};

// Getter and setter of a read-only global: the value it reads is the data of
// the function; what a script assigns is dropped.
QScriptValue readOnlyGlobal(QScriptContext* context, QScriptEngine*)
{
    if (context->argumentCount() > 0)
        return context->engine()->undefinedValue();
    return context->callee().data();
}

// The engine drops property flags on its global object, so a read-only
// global is a getter with a setter that ignores assignments: the value stays
// in place, enumerable and deletable, as a read-only property would be.
void setReadOnlyGlobal(QScriptEngine* engine, const QString& name, const QScriptValue& value)
{
    QScriptValue accessor = engine->newFunction(&readOnlyGlobal, 0);
    accessor.setData(value);
    engine->globalObject().setProperty(name, accessor, QScriptValue::PropertyGetter | QScriptValue::PropertySetter);
}

QScriptValue newDateTime(QScriptContext* context, QScriptEngine* engine, OpcUa_UInt32 halves)
{
    if (context->argumentCount() > 0)
        return context->engine()->undefinedValue();
    OpcUa_DateTime value;
    value.dwLowDateTime = halves;
    value.dwHighDateTime = halves;
    return uaNewScriptObject(engine, new UaDateTimeClass(value));
}
} // namespace

void UaDefinesClass::registerObjectType(QScriptEngine* engine)
{
    QScriptValue global = engine->globalObject();
    for (const UaScriptEnumeration& entry : uaScriptEnumerations())
    {
        // Without a constructor: the object only shows the keys.
        QScriptValue object = engine->newQMetaObject(entry.holder);
        const QMetaEnum enumeration = entry.holder->enumerator(entry.holder->enumeratorOffset());
        global.setProperty(QLatin1String(enumeration.name()), object);
        if (entry.toString)
            object.setProperty(QStringLiteral("toString"), engine->newFunction(entry.toString, 0));
    }
    registerIdentifiers(engine);
    registerConstants(engine);
}

void UaDefinesClass::registerIdentifiers(QScriptEngine* engine)
{
    QScriptValue identifiers = engine->newObject();
    for (int i = 0; i < g_iUaIdentifierCount; ++i)
    {
        const UaIdentifierEntry& entry = g_aUaIdentifiers[i];
        identifiers.setProperty(QLatin1String(entry.name), QScriptValue(entry.value), QScriptValue::ReadOnly);
    }
    setReadOnlyGlobal(engine, QStringLiteral("Identifier"), identifiers);
}

void UaDefinesClass::registerConstants(QScriptEngine* engine)
{
    QScriptValue constants = engine->newObject();
    for (const NumericConstant& entry : s_aNumericConstants)
        constants.setProperty(QLatin1String(entry.name), QScriptValue(entry.value), QScriptValue::ReadOnly);
    constants.setProperty(QStringLiteral("DateTime_Min"), engine->newFunction(&createDateTimeMin, 0));
    constants.setProperty(QStringLiteral("DateTime_Max"), engine->newFunction(&createDateTimeMax, 0));
    setReadOnlyGlobal(engine, QStringLiteral("Constants"), constants);
}

QScriptValue UaDefinesClass::createDateTimeMin(QScriptContext* context, QScriptEngine* engine)
{
    return newDateTime(context, engine, 0u);
}

QScriptValue UaDefinesClass::createDateTimeMax(QScriptContext* context, QScriptEngine* engine)
{
    return newDateTime(context, engine, 0xFFFFFFFFu);
}
