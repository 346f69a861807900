#ifndef CONSTANTSTABLES_H
#define CONSTANTSTABLES_H

#include <QList>
#include <QPair>
#include <QString>

// The tables the script constants are generated from, read as they stand in
// tools/gen/data, so that the tests compare what scripts see with them.

using NamedValues = QList<QPair<QString, int>>;

struct EnumTableRow
{
    QString name;
    // "plain", "mask" or "none" (the status codes).
    QString rule;
    NamedValues members;
};

// The published enumerations: the rows of script-enums.tsv whose classes are
// generated, then StatusCode and StackStatusCode (codes as signed ints).
QList<EnumTableRow> publishedEnumerations();

// identifier-values.csv in file order.
NamedValues identifierTable();

#endif // CONSTANTSTABLES_H
