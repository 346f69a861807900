// The creation functions of the details tree's type map, one template per
// kind of wrapper. The generated parts of the map (qvodetailsrows*.cpp,
// tools/gen/gen_detailstypes.py) instantiate them per type; each
// instantiation lives in one part only.
#ifndef QVODETAILSCREATORS_H
#define QVODETAILSCREATORS_H

#include "qvodetailsnode.h"

#include <QMetaType>
#include <QObject>

#include <memory>
#include <type_traits>

namespace QvoDetailsCreators
{
// How a node is built from a handle; the handle may be null (a property that
// holds no value), which gives a node without children and value.
template <class Handle>
struct QvoStructureNode
{
    static QvoDetailsNode* build(Handle* handle, const QString&) { return new QvoDetailsNode(handle); }
};

template <class Handle>
struct QvoLineNode
{
    static QvoDetailsNode* build(Handle* handle, const QString&)
    {
        QvoDetailsNode* node = new QvoDetailsNode(handle);
        if (handle)
            node->setValue(handle->toString());
        return node;
    }
};

// A status code shows its text only; its own property is not reflected.
template <class Handle>
struct QvoStatusNode
{
    static QvoDetailsNode* build(Handle* handle, const QString&)
    {
        QvoDetailsNode* node = new QvoDetailsNode(QStringLiteral("StatusCode"));
        if (handle)
            node->setValue(handle->toString());
        return node;
    }
};

// An array: "Size: n" and one child "[i]" per element; a null array and an
// empty one look the same.
template <class Handle, class Element>
QvoDetailsNode* arrayNode(Handle* array, const QString& name, Element element)
{
    QvoDetailsNode* node = new QvoDetailsNode(name);
    node->setValue(QStringLiteral("Size: %1").arg(array ? array->size() : 0));
    for (int i = 0; array && i < array->size(); ++i)
    {
        QvoDetailsNode* child = element((*array)[i]);
        child->setName(QStringLiteral("[%1]").arg(i));
        node->addChild(child);
    }
    return node;
}

// An element of a number, Boolean or string array as the view shows it:
// integers up to 16 bits as int, wider ones with their width and sign,
// floats and doubles unformatted.
template <class T>
QVariant elementValue(const T& value)
{
    if constexpr (std::is_same_v<T, QString>)
        return value;
    else if constexpr (std::is_floating_point_v<T>)
        return QVariant::fromValue(value);
    else if constexpr (sizeof(T) <= 2)
        return QVariant(static_cast<int>(value));
    else if constexpr (sizeof(T) == 4)
        return std::is_signed_v<T> ? QVariant(static_cast<qint32>(value)) : QVariant(static_cast<quint32>(value));
    else
        return std::is_signed_v<T> ? QVariant(static_cast<qlonglong>(value))
                                   : QVariant(static_cast<qulonglong>(value));
}

template <class Handle>
struct QvoNumbersNode
{
    static QvoDetailsNode* build(Handle* array, const QString& name)
    {
        return arrayNode(array, name, [](const auto& value) {
            QvoDetailsNode* child = new QvoDetailsNode();
            child->setValue(elementValue(value));
            return child;
        });
    }
};

// Elements of wrapped values: each element handle is reflected (with its
// one-line text for the built-in values) and deleted once its node exists.
template <class Handle, bool withText>
QvoDetailsNode* handleArrayNode(Handle* array, const QString& name)
{
    return arrayNode(array, name, [](auto* element) {
        const std::unique_ptr<std::remove_pointer_t<decltype(element)>> owned(element);
        QvoDetailsNode* child = new QvoDetailsNode(owned.get());
        if constexpr (withText)
            child->setValue(owned->toString());
        return child;
    });
}

template <class Handle>
struct QvoValuesNode
{
    static QvoDetailsNode* build(Handle* array, const QString& name) { return handleArrayNode<Handle, true>(array, name); }
};

template <class Handle>
struct QvoStructuresNode
{
    static QvoDetailsNode* build(Handle* array, const QString& name)
    {
        return handleArrayNode<Handle, false>(array, name);
    }
};

// A value holding the handle, which stays the caller's.
template <class Handle, template <class> class Kind>
QvoDetailsNode* createHandleNode(const QVariant& value, const QString& name)
{
    return Kind<Handle>::build(qvariant_cast<Handle*>(value), name);
}

// A value holding a payload, which stays its owner's: it is shown through a
// temporary handle that shares it for the time of the call.
template <class Handle, template <class> class Kind>
QvoDetailsNode* createPayloadNode(const QVariant& value, const QString& name)
{
    using Payload = typename Handle::Private;
    const Payload* payload = value.userType() == qMetaTypeId<Payload*>() ? value.value<Payload*>() : nullptr;
    if (!payload)
        return Kind<Handle>::build(nullptr, name);
    Handle temporary(payload);
    return Kind<Handle>::build(&temporary, name);
}

template <class Pointer>
void addRow(QvoDetailsCreateFunction create)
{
    QvoDetailsNode::ms_mapMetaTypeIds.insert(qMetaTypeId<Pointer>(), create);
}
} // namespace QvoDetailsCreators

// One row for values of "UaNameClass*"; one for values of "UaNamePrivate*",
// shown through a temporary UaNameClass.
#define QVO_DETAILS_HANDLE_ROW(Kind, Name)                                                                    \
    QvoDetailsCreators::addRow<Ua##Name##Class*>(                                                                \
        &QvoDetailsCreators::createHandleNode<Ua##Name##Class, QvoDetailsCreators::Qvo##Kind##Node>);
#define QVO_DETAILS_PAYLOAD_ROW(Kind, Name)                                                                   \
    QvoDetailsCreators::addRow<Ua##Name##Class::Private*>(                                                       \
        &QvoDetailsCreators::createPayloadNode<Ua##Name##Class, QvoDetailsCreators::Qvo##Kind##Node>);

#endif // QVODETAILSCREATORS_H
