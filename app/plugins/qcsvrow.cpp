/*
 * Builds one record by appending elements and looks them up by position.
 */
#include "qcsvrow.h"

#include "qcsvelement.h"

QCsvRow::QCsvRow() = default;

QCsvRow::~QCsvRow()
{
    qDeleteAll(m_elements);
    m_elements.clear();
}

QString QCsvRow::lineNumber() const
{
    // Equal numbers cover a one-line record and also the initial -1 and -1, which would otherwise
    // read "-1--1".
    if (m_iFirstLine == m_iLastLine)
        return QString::number(m_iFirstLine);
    return QStringLiteral("%1-%2").arg(m_iFirstLine).arg(m_iLastLine);
}

QCsvElement* QCsvRow::element(int i) const
{
    return i >= 0 && i < m_elements.size() ? m_elements.at(i) : nullptr;
}

QString QCsvRow::elementData(int i) const
{
    const QCsvElement* found = element(i);
    return found ? found->m_strData : QString();
}

void QCsvRow::appendElement(const QString& text)
{
    auto* element = new QCsvElement;
    element->m_strData = text;
    m_elements.append(element);
}
