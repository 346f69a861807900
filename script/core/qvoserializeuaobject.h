#ifndef QVOSERIALIZEUAOBJECT_H
#define QVOSERIALIZEUAOBJECT_H

#include <QtPlugin>

class QDataStream;

// Persistence of a script value inside a saved client trace. The stream, its
// byte order and its version belong to the caller; version is the reader's
// format version, handed on to nested values.
class QvoSerializeUaObject
{
public:
    virtual ~QvoSerializeUaObject() = default;
    virtual bool load(QDataStream& stream, int version) = 0;
    virtual bool save(QDataStream& stream) const = 0;
};

// The interface id is the class name, so that a cast by class name through
// the meta-object system ("QvoSerializeUaObject") finds the interface.
Q_DECLARE_INTERFACE(QvoSerializeUaObject, "QvoSerializeUaObject")

#endif // QVOSERIALIZEUAOBJECT_H
