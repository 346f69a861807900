#ifndef QVOSETTINGCHECK_H
#define QVOSETTINGCHECK_H

#include <QString>

// Whether a value may be stored in a setting, judged by the setting's value
// type and name before the settings dialog stores it: a NodeId setting takes
// a NodeId's text form, a text setting named "... URL" an "opc.tcp" or
// "http" address with a host, a text or number setting with "Timeout" in
// its name a number that is not negative.
class QvoSettingCheck
{
public:
    // Why the value is refused for the setting; empty when it is fine.
    static QString refusal(const QString& key, int valueType, const QString& value);
};

#endif // QVOSETTINGCHECK_H
