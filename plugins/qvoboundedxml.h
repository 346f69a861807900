#ifndef QVOBOUNDEDXML_H
#define QVOBOUNDEDXML_H

#include <QByteArray>
#include <QDomDocument>
#include <QXmlStreamReader>

// Shared by the program and the storage engines: the files they read come
// from project folders, and the DOM builds and frees a document recursively,
// so a file nested a few ten thousand levels deep would overflow the stack.
// Files are checked with a flat reader first; no file the program writes
// comes anywhere near the limit.
constexpr int QvoMaxXmlDepth = 512;

// Parses data into document (no namespace processing). False, and the
// document left empty, when the data is not well-formed or nests deeper
// than QvoMaxXmlDepth elements.
inline bool qvoParseBoundedXml(QDomDocument& document, const QByteArray& data)
{
    document.clear();
    QXmlStreamReader reader(data);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > QvoMaxXmlDepth)
            return false;
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    if (reader.hasError())
        return false;
    return document.setContent(data, false);
}

#endif // QVOBOUNDEDXML_H
