#ifndef QVOSETTINGCHECK_H
#define QVOSETTINGCHECK_H

#include <QString>

// Whether a value may be stored in a setting, judged by the setting's value
// type and name before the settings dialog or an import stores it:
// - a NodeId setting takes an empty text (not configured) or a NodeId's text
//   form that the scripts' parser reads whole and unchanged;
// - a text setting named "... URL" an "opc.tcp" or "http" address with a
//   host that is no IPv6 address;
// - a number setting a whole number its editor can hold;
// - a text or number setting with "Timeout" in its name a plain decimal
//   number of milliseconds from 0 to 2147483647.
class QvoSettingCheck
{
public:
    // The largest time-out and whole number a setting takes.
    static const qint64 s_iLargest = 2147483647;

    // Why the value is refused for the setting; empty when it is fine.
    static QString refusal(const QString& key, int valueType, const QString& value);
};

#endif // QVOSETTINGCHECK_H
