#ifndef QCSVROW_H
#define QCSVROW_H

#include <QList>
#include <QString>

class QCsvElement;

// One record of a separated-values file with the file lines it came from.
// The row owns its elements.
class QCsvRow
{
public:
    QCsvRow();
    ~QCsvRow();

    QCsvRow(const QCsvRow&) = delete;
    QCsvRow& operator=(const QCsvRow&) = delete;

    int columns() const { return m_elements.size(); }
    // "3" for a row of one line, "3-5" for one over several; "-1" for a
    // row not read from a file.
    QString lineNumber() const;
    // Null, or a null string, outside 0..columns()-1.
    QCsvElement* element(int i) const;
    QString elementData(int i) const;

    void appendElement(const QString& text);

    QList<QCsvElement*> m_elements;
    int m_iFirstLine = -1;
    int m_iLastLine = -1;
};

#endif // QCSVROW_H
