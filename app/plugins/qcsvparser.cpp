/*
 * Reads a separated-values file into a header and rows held in memory, and writes them back.
 * Reading takes the first line as the header and passes each later one to scanLine, whose state
 * and pieces carry a quoted field across line ends. Writing joins everything into one text,
 * encodes it and saves it in a single call. The parser owns its rows, and a read adds to what is
 * already held, so clear() comes first when a file is read again.
 */
#include "qcsvparser.h"

#include "qcsvelement.h"
#include "qcsvrow.h"
#include "qvosavefile.h"
#include "qvouserfile.h"

#include <QFile>
#include <QTextCodec>
#include <QTextStream>

namespace
{
const QChar s_quote = QLatin1Char('"');
} // namespace

QCsvParser::QCsvParser(const QString& fileName)
    : m_strFileName(fileName)
{
    init();
}

QCsvParser::~QCsvParser()
{
    clear();
}

void QCsvParser::init()
{
    m_strSeparator = QStringLiteral(",");
    if (QTextCodec* codec = QTextCodec::codecForName("UTF-8"))
        m_pCodec = codec;
}

QString QCsvParser::codec() const
{
    return m_pCodec ? QString::fromLatin1(m_pCodec->name()) : QString();
}

// An unknown name returns false and leaves the codec in use as it was.
bool QCsvParser::setCodec(const QString& name)
{
    QTextCodec* codec = QTextCodec::codecForName(name.toLatin1());
    if (!codec)
        return false;
    m_pCodec = codec;
    return true;
}

QString QCsvParser::cell(int row, int column) const
{
    const QCsvRow* found = readRow(row);
    return found ? found->elementData(column) : QString();
}

// The row stays the parser's: the pointer is good until clear() or the destructor deletes it. An
// index out of range gives null, which cell() turns into a null string.
QCsvRow* QCsvParser::readRow(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

void QCsvParser::addRow(const QStringList& fields)
{
    auto* row = new QCsvRow;
    for (const QString& field : fields)
        row->appendElement(field);
    m_rows.append(row);
}

void QCsvParser::clear()
{
    m_header.clear();
    qDeleteAll(m_rows);
    m_rows.clear();
}

// False when the file cannot be opened or a record is malformed; in the second case the header and
// the rows read so far stay, the failing one included.
bool QCsvParser::readFile()
{
    QFile file;
    if (!qvoOpenRegularFile(m_strFileName, file, QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    if (m_pCodec)
        stream.setCodec(m_pCodec);

    // The header is split before quotes are looked at, so a quoted separator still divides a name
    // here, and a name cannot run over a line end.
    for (QString field : stream.readLine().split(m_strSeparator, Qt::KeepEmptyParts))
        m_header << field.remove(s_quote);

    ScanState state = Normal;
    QStringList pieces;
    QCsvRow* row = nullptr;
    int line = 2;
    for (; !stream.atEnd(); ++line) {
        // Only a line that starts outside quotes opens a new row; otherwise it goes on filling the
        // last one.
        if (state == Normal) {
            row = new QCsvRow;
            row->m_iFirstLine = line;
            m_rows.append(row);
        }
        if (!scanLine(stream.readLine(), state, pieces, *row)) {
            row->m_iLastLine = line;
            return false;
        }
        if (state == Normal)
            row->m_iLastLine = line;
    }
    // A quoted field still open at the end is dropped; its row keeps the
    // fields before it.
    if (state != Normal)
        row->m_iLastLine = line - 1;
    return true;
}

// One line of records; a quoted field may go on over the following lines
// (state Continued, its lines so far in pieces).
bool QCsvParser::scanLine(QString line, ScanState& state, QStringList& pieces, QCsvRow& row) const
{
    const int separatorLength = m_strSeparator.length();
    const auto separatorAt = [&](int position) {
        return separatorLength > 0 && line.midRef(position, separatorLength) == m_strSeparator;
    };
    int fieldStart = 0;
    // The line ended right after a separator or a closing quote: its
    // elements are complete.
    bool complete = false;
    int i = 0;
    while (i < line.length()) {
        if (state == Normal) {
            if (line.at(i) == s_quote) {
                state = Quoted;
                ++i;
            } else if (separatorAt(i)) {
                row.appendElement(line.mid(fieldStart, i - fieldStart));
                // Both move past the separator: in "a,b" the field "a" ends at 1 and the next
                // starts at 2.
                fieldStart = i = i + separatorLength;
                if (i >= line.length()) {
                    row.appendElement(QString());
                    complete = true;
                }
            } else {
                ++i;
            }
            continue;
        }
        if (line.at(i) != s_quote) {
            ++i;
            continue;
        }
        // Removing one of the pair shifts the rest left, so the step after it passes the quote
        // kept. In "b ""c""" the content becomes b "c".
        if (i + 1 < line.length() && line.at(i + 1) == s_quote) {
            // A doubled quote is one quote of content.
            line.remove(i, 1);
            ++i;
            continue;
        }
        if (state == Quoted) {
            // Trimming drops blanks before the opening quote, so that the first and last
            // characters cut off next are the quotes themselves; blanks inside them stay.
            const QString text = line.mid(fieldStart, i - fieldStart + 1).trimmed();
            row.appendElement(text.mid(1, text.length() - 2));
        } else {
            // The field began on an earlier line: 1,"ab followed by cd",2 gives 1, then ab and cd
            // joined by a line feed, then 2.
            pieces << line.left(i);
            row.appendElement(pieces.join(QLatin1Char('\n')));
            pieces.clear();
        }
        state = Normal;
        if (i == line.length() - 1) {
            complete = true;
            break;
        }
        // What stands between the closing quote and the next separator is dropped.
        const int next = separatorLength > 0 ? line.indexOf(m_strSeparator, i + 1) : -1;
        // Something follows the closing quote and no separator comes after it, even if it is just
        // a blank: the record is malformed, though its field has already been added.
        if (next < 0)
            return false;
        fieldStart = i = next + separatorLength;
        if (i >= line.length()) {
            row.appendElement(QString());
            complete = true;
        }
    }

    switch (state) {
    case Normal:
        // An empty line adds no element, which leaves its row empty.
        if (!complete && !line.isEmpty())
            row.appendElement(line.mid(fieldStart));
        break;
    case Quoted:
        pieces = QStringList(line.mid(fieldStart).trimmed().mid(1));
        state = Continued;
        break;
    case Continued:
        pieces << line;
        break;
    }
    return true;
}

// Text with a quote in it is always enclosed and its quotes doubled, a"b becoming "a""b". Empty
// text is enclosed too.
QString QCsvParser::quoted(const QString& text) const
{
    if (text.contains(s_quote))
        return s_quote + QString(text).replace(s_quote, QStringLiteral("\"\"")) + s_quote;
    const bool needsQuotes = text.isEmpty() || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\t'))
        || text.contains(QLatin1Char(' ')) || text.contains(m_strSeparator);
    return needsQuotes ? s_quote + text + s_quote : text;
}

bool QCsvParser::write(bool quote) const
{
    // Without a header nothing is written and the file is left alone.
    if (m_header.isEmpty())
        return false;
    // Header names go out as they are, even when the fields are quoted.
    QString text = m_header.join(m_strSeparator);
    for (const QCsvRow* row : m_rows) {
        QStringList fields;
        for (const QCsvElement* element : row->m_elements)
            fields << (quote ? quoted(element->m_strData) : element->m_strData);
        text += QLatin1Char('\n') + fields.join(m_strSeparator);
    }
    return qvoSaveFileContents(m_strFileName, m_pCodec ? m_pCodec->fromUnicode(text) : text.toUtf8());
}

bool QCsvParser::writeFile()
{
    return write(true);
}

// Fields go out unquoted, so one that holds a separator or a line feed is read back as several.
bool QCsvParser::writeFileRaw()
{
    return write(false);
}
