#ifndef UAPKISTORETYPE_H
#define UAPKISTORETYPE_H

#include <QString>

// The type name a certificate store configuration carries for a UaPkiType
// value: the type's text for 1 to 4, the empty text for every other value
// (no store accepts it). The script channel and UaPkiUtility both hand it
// to the stack.
QString uaPkiStoreTypeName(int pkiType);

#endif // UAPKISTORETYPE_H
