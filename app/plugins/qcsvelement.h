#ifndef QCSVELEMENT_H
#define QCSVELEMENT_H

#include <QString>

// One field of a separated-values record; its text is null until set.
class QCsvElement
{
public:
    QString m_strData;
};

#endif // QCSVELEMENT_H
