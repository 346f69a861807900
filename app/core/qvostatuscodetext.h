#ifndef QVOSTATUSCODETEXT_H
#define QVOSTATUSCODETEXT_H

#include <QMap>
#include <QString>

// Enters the names of every status code the program knows into the map,
// replacing a name already stored under the same code.
void fillMapWithErrorMessages(QMap<unsigned int, QString>& map);

// The one way a status code is shown to people: "BadTimeout (0x800a0000)",
// with the limit and overflow bits of a data-value code appended.
QString statusCodeText(const QMap<unsigned int, QString>& names, unsigned int code);

// The same with the program's own name table.
QString statusCodeText(unsigned int code);

#endif // QVOSTATUSCODETEXT_H
