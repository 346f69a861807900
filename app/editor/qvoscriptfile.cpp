#include "qvoscriptfile.h"

#include "qvoinplacewrite.h"
#include "qvoinputfile.h"
#include "qvosavefile.h"

#include <QTextCodec>
#include <QTextDocument>

namespace
{
const QByteArray s_crlf = QByteArrayLiteral("\r\n");

// A byte-order mark stays a character of the text, and none is added.
const QTextCodec::ConversionFlags s_conversion = QTextCodec::IgnoreHeader;
} // namespace

QvoScriptFile::QvoScriptFile(const QString& path)
    : m_strPath(path)
    , m_pCodec(QTextCodec::codecForLocale())
{
}

bool QvoScriptFile::read(QString* text, QString* errorText)
{
    QByteArray bytes;
    if (!qvoReadInputFile(m_strPath, &bytes, errorText))
        return false;
    m_pCodec = QTextCodec::codecForLocale();
    m_bytes = bytes;
    QTextCodec::ConverterState state(s_conversion);
    *text = m_pCodec->toUnicode(bytes.constData(), bytes.size(), &state);
    m_bValidEncoding = state.invalidChars == 0 && state.remainingChars == 0;
    // The first line end tells the file's kind; a file that mixes them is
    // not shown as editable (see fidelity()).
    const int newline = bytes.indexOf('\n');
    m_lineEnd = newline > 0 && bytes.at(newline - 1) == '\r' ? s_crlf : QByteArrayLiteral("\n");
    if (m_lineEnd == s_crlf)
        text->replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return true;
}

QvoScriptFile::Fidelity QvoScriptFile::fidelity(const QTextDocument& document) const
{
    if (!m_bValidEncoding)
        return InvalidEncoding;
    bool complete = false;
    return encode(documentText(document), &complete) == m_bytes && complete ? Exact : NotKept;
}

QString QvoScriptFile::encodingName() const
{
    return QString::fromLatin1(m_pCodec->name());
}

bool QvoScriptFile::changedOnDisk() const
{
    QByteArray bytes;
    return qvoReadInputFile(m_strPath, &bytes, nullptr) && bytes != m_bytes;
}

bool QvoScriptFile::write(const QTextDocument& document, QString* errorText)
{
    // Its undecodable bytes would be replaced: a file read so stays as it is.
    if (!m_bValidEncoding) {
        if (errorText)
            *errorText = tr("The file is not valid %1 text; it is kept as it is.").arg(encodingName());
        return false;
    }
    bool complete = false;
    const QByteArray bytes = encode(documentText(document), &complete);
    if (!complete) {
        if (errorText)
            *errorText = tr("The text holds characters that %1 cannot encode.").arg(encodingName());
        return false;
    }
    QString reason;
    const QvoSaveResult result = qvoSaveFile(m_strPath, bytes, &reason);
    // A writable script in a folder that takes no new file (a shared,
    // read-only project folder) is written in place, safely.
    QString inPlaceReason;
    if (result == QvoSaveResult::Saved
        || (result == QvoSaveResult::FolderRefused && qvoWriteInPlace(m_strPath, bytes, &inPlaceReason))) {
        m_bytes = bytes;
        return true;
    }
    if (errorText)
        *errorText = inPlaceReason.isEmpty() ? reason
                                             : tr("%1\nNor could the file be written in place: %2").arg(reason, inPlaceReason);
    return false;
}

QString QvoScriptFile::documentText(const QTextDocument& document)
{
    QString text = document.toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

QByteArray QvoScriptFile::encode(const QString& text, bool* complete) const
{
    QString withLineEnds = text;
    if (m_lineEnd == s_crlf)
        withLineEnds.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    QTextCodec::ConverterState state(s_conversion);
    const QByteArray bytes = m_pCodec->fromUnicode(withLineEnds.constData(), withLineEnds.size(), &state);
    *complete = state.invalidChars == 0 && state.remainingChars == 0;
    return bytes;
}
