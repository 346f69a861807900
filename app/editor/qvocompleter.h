#ifndef QVOCOMPLETER_H
#define QVOCOMPLETER_H

#include <QCompleter>

// Completes the script editor's words from a two-level model: a path
// "Group.Member" is looked up among the members of the top-level entry Group.
class QvoCompleter : public QCompleter
{
public:
    using QCompleter::QCompleter;

    QStringList splitPath(const QString& path) const override;
};

#endif // QVOCOMPLETER_H
