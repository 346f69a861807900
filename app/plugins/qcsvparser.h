#ifndef QCSVPARSER_H
#define QCSVPARSER_H

#include <QList>
#include <QString>
#include <QStringList>

class QCsvRow;
class QTextCodec;

// Reads a separated-values file into a header and rows, and writes a header
// and rows back, quoted or raw. Fields may be quoted with double quotes,
// hold the separator and line breaks, and double a quote inside; the header
// line is split without quoting rules. The parser owns its rows.
class QCsvParser
{
public:
    explicit QCsvParser(const QString& fileName = QString());
    ~QCsvParser();

    QCsvParser(const QCsvParser&) = delete;
    QCsvParser& operator=(const QCsvParser&) = delete;

    // Separator "," and the codec "UTF-8".
    void init();

    QString fileName() const { return m_strFileName; }
    void setFileName(const QString& fileName) { m_strFileName = fileName; }
    QString separator() const { return m_strSeparator; }
    void setSeparator(const QString& separator) { m_strSeparator = separator; }
    // The name of the codec files are read and written with.
    QString codec() const;
    // False, keeping the codec in use, for a name Qt does not know.
    bool setCodec(const QString& name);

    QStringList header() const { return m_header; }
    void setHeader(const QStringList& header) { m_header = header; }
    int rows() const { return m_rows.size(); }
    // The number of header fields, whatever the rows hold.
    int columns() const { return m_header.size(); }
    // A null string outside the rows or the row's elements.
    QString cell(int row, int column) const;
    // Null outside the rows; valid until clear() or the parser's end.
    QCsvRow* readRow(int row) const;
    void addRow(const QStringList& fields);
    void clear();

    // Appends the file's header fields and rows to what the parser holds.
    // False when the file does not open, or at a format error (a closing
    // quote followed by text without a separator); what was read stays.
    bool readFile();
    // The header, then one line per row, through a temporary file: false,
    // and the old file kept, when it cannot be written or the header is empty.
    bool writeFile();
    // The same with every field written as it is, never quoted.
    bool writeFileRaw();

private:
    enum ScanState
    {
        Normal,
        Quoted,
        Continued
    };

    bool scanLine(QString line, ScanState& state, QStringList& pieces, QCsvRow& row) const;
    bool write(bool quote) const;
    QString quoted(const QString& text) const;

    QString m_strFileName;
    QString m_strSeparator;
    QTextCodec* m_pCodec = nullptr;
    QStringList m_header;
    QList<QCsvRow*> m_rows;
};

#endif // QCSVPARSER_H
