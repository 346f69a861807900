#include "qvodetailsnode.h"

#include <QByteArray>
#include <QMetaEnum>
#include <QMetaObject>
#include <QMetaProperty>
#include <QMetaType>
#include <QObject>

#include <cstring>

QMap<int, QvoDetailsCreateFunction> QvoDetailsNode::ms_mapMetaTypeIds;

namespace
{
// The creation function of a value of a registered pointer type, or null.
QvoDetailsCreateFunction creatorOf(const QVariant& value)
{
    if (value.type() != QVariant::UserType)
        return nullptr;
    return QvoDetailsNode::ms_mapMetaTypeIds.value(value.userType(), nullptr);
}

// The number behind an enumeration property's value, whether the property
// reads as a plain int or as the enumeration's own meta-type.
int enumNumber(const QVariant& value)
{
    if (value.canConvert<int>())
    {
        bool ok = false;
        const int number = value.toInt(&ok);
        if (ok)
            return number;
    }
    const int size = QMetaType::sizeOf(value.userType());
    if (value.userType() >= QMetaType::User && size > 0 && size <= static_cast<int>(sizeof(qint64)))
    {
        qint64 number = 0;
        std::memcpy(&number, value.constData(), static_cast<size_t>(size));
        return static_cast<int>(number);
    }
    return value.toInt();
}

// "Key (n)", or " (n)" for a number that is no single key.
QVariant enumText(const QMetaProperty& property, const QVariant& value)
{
    const int number = enumNumber(value);
    const char* key = property.enumerator().valueToKey(number);
    return QStringLiteral("%1 (%2)").arg(QLatin1String(key ? key : ""), QString::number(number));
}

// A plain declared value as the tree keeps it: unsigned bytes as numbers,
// doubles as fixed-point text with six decimals, the rest as read.
QVariant plainValue(const QVariant& value)
{
    if (value.userType() == QMetaType::UChar)
        return QVariant(static_cast<int>(value.value<uchar>()));
    if (value.type() == QVariant::Double)
        return QStringLiteral("%1").arg(value.toDouble(), 0, 'f', 6);
    return value;
}

// The object a value of a pointer-to-QObject meta-type holds, else null.
QObject* objectOf(const QVariant& value)
{
    if (value.type() != QVariant::UserType || !(QMetaType::typeFlags(value.userType()) & QMetaType::PointerToQObject))
        return nullptr;
    return *static_cast<QObject* const*>(value.constData());
}
} // namespace

QvoDetailsNode::QvoDetailsNode() = default;

QvoDetailsNode::QvoDetailsNode(const QString& name)
    : m_name(name)
{
}

QvoDetailsNode::QvoDetailsNode(QObject* object)
    : m_pObject(object)
{
    if (!object)
        return;
    if (const QMetaObject* meta = object->metaObject())
    {
        m_name = QLatin1String(meta->className());
        reflectDeclaredProperties(object);
    }
    reflectDynamicProperties(object);
}

QvoDetailsNode::~QvoDetailsNode()
{
    for (QvoDetailsNode* child : qAsConst(m_children))
        delete child;
    m_children.clear();
}

QString QvoDetailsNode::name() const
{
    return m_name;
}

void QvoDetailsNode::setName(QString name)
{
    m_name = std::move(name);
}

QvoDetailsNode* QvoDetailsNode::at(int index) const
{
    return index >= 0 && index < m_children.size() ? m_children.at(index) : nullptr;
}

int QvoDetailsNode::row() const
{
    return m_pParent ? m_pParent->m_children.indexOf(const_cast<QvoDetailsNode*>(this)) : 0;
}

void QvoDetailsNode::addChild(QvoDetailsNode* child)
{
    m_children.append(child);
    child->m_pParent = this;
}

void QvoDetailsNode::addPropertyNode(QvoDetailsNode* child, const QString& name)
{
    // Whatever a creation function called its node, the row is the property's.
    child->setName(name);
    addChild(child);
}

void QvoDetailsNode::reflectDeclaredProperties(QObject* object)
{
    const QMetaObject* meta = object->metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
    {
        const QMetaProperty property = meta->property(i);
        QVariant value = property.read(object);
        const QString name = QString::fromLatin1(property.name());
        if (property.isEnumType())
            value = enumText(property, value);

        if (value.type() == QVariant::UserType)
        {
            const QvoDetailsCreateFunction create = creatorOf(value);
            addPropertyNode(create ? create(value, name) : new QvoDetailsNode(name), name);
            // A wrapper property hands out a new handle on every read, which
            // the reader owns. Objects of types without a row may belong to
            // their holder (a session's channel), so they are left alone.
            if (create)
                delete objectOf(value);
            continue;
        }
        QvoDetailsNode* child = new QvoDetailsNode();
        child->setValue(plainValue(value));
        addPropertyNode(child, name);
    }
}

void QvoDetailsNode::reflectDynamicProperties(QObject* object)
{
    // The values belong to the object (a Variant's value, an ExtensionObject's
    // body): they are shown as they are and never deleted.
    const QList<QByteArray> names = object->dynamicPropertyNames();
    for (const QByteArray& rawName : names)
    {
        const QVariant value = object->property(rawName.constData());
        const QString name = QString::fromLatin1(rawName);
        QvoDetailsNode* child = nullptr;
        if (value.type() == QVariant::UserType)
        {
            const QvoDetailsCreateFunction create = creatorOf(value);
            child = create ? create(value, name) : new QvoDetailsNode(name);
        }
        else
        {
            child = new QvoDetailsNode();
            child->setValue(value);
        }
        addPropertyNode(child, name);
    }
}
