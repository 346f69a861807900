#ifndef UAIDENTIFIERTYPE_H
#define UAIDENTIFIERTYPE_H

#include <QObject>

// The identifier types of a NodeId, as the NodeId wrapper's property
// IdentifierType shows them. Never instantiated; its meta-type stays
// unregistered so that scripts read the property as a number.
class UaIdentifierType : public QObject
{
    Q_OBJECT
    Q_ENUMS(IdentifierType)

public:
    enum IdentifierType
    {
        Numeric = 0,
        String = 1,
        Guid = 2,
        Opaque = 3
    };
};

#endif // UAIDENTIFIERTYPE_H
