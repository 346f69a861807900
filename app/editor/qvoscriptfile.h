#ifndef QVOSCRIPTFILE_H
#define QVOSCRIPTFILE_H

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

class QTextCodec;
class QTextDocument;

// The file behind a script editor: what it held when it was read or last
// written, its line ends and its encoding (the locale's, as everywhere the
// program reads scripts). Writing puts the editor's text back with the same
// line ends and encoding, so that lines nobody touched keep their bytes, and
// tells whether someone else changed the file in the meantime.
class QvoScriptFile
{
    Q_DECLARE_TR_FUNCTIONS(QvoScriptFile)

public:
    // Why a document cannot show a file exactly as it is.
    enum Fidelity
    {
        Exact,
        // Bytes that are no valid text in the encoding.
        InvalidEncoding,
        // Mixed line ends, a lone carriage return, or characters the editor
        // turns into others (paragraph separators and the like).
        NotKept
    };

    explicit QvoScriptFile(const QString& path = QString());

    const QString& path() const { return m_strPath; }
    void setPath(const QString& path) { m_strPath = path; }

    // Reads the file: false, with the system's reason, when it cannot be
    // read. The text has "\n" line ends.
    bool read(QString* text, QString* errorText);
    // Whether the document, written back, gives the bytes that were read.
    Fidelity fidelity(const QTextDocument& document) const;
    // The codec's name, for messages.
    QString encodingName() const;

    // True when the file holds other bytes than those last read or written
    // here. A file that is gone or cannot be read counts as unchanged: a
    // write then creates it or reports why it cannot.
    bool changedOnDisk() const;
    // Writes the document through a temporary file, or in place where its
    // folder takes none; false with the reason when the file cannot be
    // written, the encoding cannot carry a character of the text, or the
    // file read was no valid text.
    bool write(const QTextDocument& document, QString* errorText);

    // The document's own text with "\n" between lines; unlike
    // toPlainText(), no-break spaces stay what they are.
    static QString documentText(const QTextDocument& document);

private:
    QByteArray encode(const QString& text, bool* complete) const;

    QString m_strPath;
    QTextCodec* m_pCodec = nullptr;
    QByteArray m_lineEnd = QByteArrayLiteral("\n");
    // The file's bytes as last read or written here.
    QByteArray m_bytes;
    bool m_bValidEncoding = true;
};

#endif // QVOSCRIPTFILE_H
