#ifndef QVOSETTINGCHECK_H
#define QVOSETTINGCHECK_H

#include <QString>

// Whether a value may be stored in a setting, judged by the setting's value
// type and name before the settings dialog stores it: a NodeId setting takes
// a NodeId's text form, a URL setting (a name ending in "URL") an "opc.tcp"
// or "http" address with a host, a time-out (a name with "Timeout") a
// number that is not negative.
class QvoSettingCheck
{
public:
    // Why the text is refused for the setting; empty when it is fine.
    static QString refusal(const QString& key, int valueType, const QString& text);
};

#endif // QVOSETTINGCHECK_H
