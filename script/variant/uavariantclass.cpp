#include "uavariantclass.h"

#include <QScriptContext>
#include <QScriptEngine>
#include <QVector>

#include <algorithm>
#include <cstring>
#include <limits>

#include "uavarianttypes.h"
#include "uawrapper.h"

namespace
{
// The payloads whose properties are being built on this thread. A Variant
// matrix shows its elements as Variant handles that build their own trees;
// one that leads back to a payload on the path, or nests beyond the limit,
// builds nothing.
thread_local QVector<const UaVariantPrivate*> t_buildPath;
constexpr int MaxBuildNesting = 100;

class UaBuildStep
{
public:
    explicit UaBuildStep(const UaVariantPrivate* payload)
        : m_bEntered(t_buildPath.size() < MaxBuildNesting && !t_buildPath.contains(payload))
    {
        if (m_bEntered)
            t_buildPath.append(payload);
    }
    ~UaBuildStep()
    {
        if (m_bEntered)
            t_buildPath.removeLast();
    }
    UaBuildStep(const UaBuildStep&) = delete;
    UaBuildStep& operator=(const UaBuildStep&) = delete;
    bool entered() const { return m_bEntered; }

private:
    bool m_bEntered;
};

// The tree of a matrix has an object per index of every dimension but the
// last and a property per index of the last, whatever the element count.
// Dimensions a script made up (thousands of levels, or lengths far beyond
// the elements) would hang the program or exhaust its stack: such a tree is
// not laid out, only the dimension text is shown. A matrix whose dimensions
// fit its elements always is.
constexpr int MaxTreeLevels = 64;
constexpr qint64 MinTreeBudget = 1 << 16;

bool matrixTreeFits(const UaInt32sClass& dimensions, int elementCount)
{
    const int levels = dimensions.size();
    if (levels > MaxTreeLevels)
        return false;
    const qint64 budget = (levels + 1) * std::max<qint64>(elementCount, MinTreeBudget);
    qint64 objects = 1;
    qint64 total = 0;
    for (int k = 0; k < levels; ++k)
    {
        const qint32 length = dimensions[k];
        if (length <= 0)
            break;
        objects *= length;
        total += objects;
        if (objects > budget || total > budget)
            return false;
    }
    return true;
}

QByteArray indexName(int i)
{
    return '[' + QByteArray::number(i) + ']';
}

// The leaf of flat element i: a number in its width, a string, or a new
// handle on the element's payload that belongs to the object showing it.
template <class Type>
QVariant matrixLeaf(const typename Type::ArrayHandle& elements, qint64 i, QObject* carrier)
{
    const int index = i <= std::numeric_limits<int>::max() ? static_cast<int>(i) : -1;
    if constexpr (Type::scalar == UaVariantScalar::Number)
    {
        return QVariant::fromValue(static_cast<typename Type::Leaf>(elements[index]));
    }
    else if constexpr (Type::scalar == UaVariantScalar::String)
    {
        return QVariant(elements[index]);
    }
    else
    {
        auto* handle = elements[index];
        if (handle)
            handle->setParent(carrier);
        return QVariant::fromValue(handle);
    }
}

// Level k of the element tree on carrier, whose first element is flat
// element offset: "[i]" is a child object for the next level, or on the last
// level the element itself. The last index runs fastest.
template <class Type>
void recursiveSetMatrixProperty(const UaInt32sClass& dimensions,
                                const typename Type::ArrayHandle& elements,
                                int level,
                                qint64 offset,
                                QObject* carrier)
{
    const int levels = dimensions.size();
    const qint32 length = dimensions[level];
    for (int i = 0; i < length; ++i)
    {
        if (level < levels - 1)
        {
            auto* child = new QObject(carrier);
            carrier->setProperty(indexName(i).constData(), QVariant::fromValue(child));
            recursiveSetMatrixProperty<Type>(dimensions, elements, level + 1, (offset + i) * dimensions[level + 1],
                                             child);
        }
        else
        {
            carrier->setProperty(indexName(i).constData(), matrixLeaf<Type>(elements, offset + i, carrier));
        }
    }
}

template <class Type>
QByteArray propertyName(const char* suffix)
{
    return QByteArray(Type::name) + suffix;
}
} // namespace

UaVariantClass::UaVariantClass()
    : UaTrackedWrapper(this)
{
}

UaVariantClass::UaVariantClass(const UaVariantPrivate* payload)
    : UaTrackedWrapper(this, payload)
{
    createDynamicProperty();
}

UaVariantClass::UaVariantClass(const UaVariantClass& other)
    : UaTrackedWrapper(this, new UaVariantPrivate(*other.d))
{
    createDynamicProperty();
}

UaVariantClass& UaVariantClass::operator=(const UaVariantClass& other)
{
    repoint(new UaVariantPrivate(*other.d));
    return *this;
}

void UaVariantClass::createDynamicProperty()
{
    const UaBuildStep step(d);
    if (!step.entered() || d->arrayType() > OpcUa_VariantArrayType_Matrix)
        return;
    uaVisitVariantType(d->dataType(), [this](auto type) {
        using Type = decltype(type);
        if (d->arrayType() == OpcUa_VariantArrayType_Scalar)
        {
            if constexpr (Type::scalar == UaVariantScalar::Number)
            {
                typename Type::CValue value;
                const quint64 bits = d->bits();
                std::memcpy(&value, &bits, sizeof(value));
                setProperty(Type::name, QVariant::fromValue(static_cast<typename Type::Property>(value)));
            }
            else if constexpr (Type::scalar == UaVariantScalar::String)
            {
                setProperty(Type::name, QVariant(d->string()));
            }
            else if constexpr (Type::scalar != UaVariantScalar::None)
            {
                setProperty(Type::name, QVariant::fromValue(static_cast<typename Type::Payload*>(d->value())));
            }
        }
        else if constexpr (Type::hasArray)
        {
            auto* elements = static_cast<typename Type::Array*>(d->value());
            if (d->arrayType() == OpcUa_VariantArrayType_Array)
            {
                setProperty(propertyName<Type>("Array").constData(), QVariant::fromValue(elements));
                return;
            }
            if (!d->dimensions() || !elements)
                return;
            const UaInt32sClass dimensions(d->dimensions());
            QString text;
            for (int k = 0; k < dimensions.size(); ++k)
                text += QStringLiteral("[%1]").arg(dimensions[k]);
            setProperty(propertyName<Type>("Matrix").constData(), text);
            const typename Type::ArrayHandle elementArray(elements);
            if (dimensions.size() > 0 && matrixTreeFits(dimensions, elementArray.size()))
                recursiveSetMatrixProperty<Type>(dimensions, elementArray, 0, 0, this);
        }
    });
}

void UaVariantClass::registerObjectType(QScriptEngine* engine)
{
    uaInstallConstructor<UaVariantClass>(engine, "UaVariant", &construct);
    UaPointerConverters<UaVariantClass>::registerWith(engine);
}

QScriptValue UaVariantClass::construct(QScriptContext* context, QScriptEngine* engine)
{
    return uaConstructCopyOrDefault<UaVariantClass>(context, engine);
}

// The slots take the handles of every built-in type and array: moc's code
// needs them complete.
#include "moc_uavariantclass.cpp"
