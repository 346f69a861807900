#ifndef QVOXMLSUPPORT_H
#define QVOXMLSUPPORT_H

// XML helpers shared by the program and the XML storage engine, which are
// built apart and so cannot share compiled code.

#include <QByteArray>
#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QVariant>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

// The files read come from project folders, and the DOM builds and frees a
// document recursively, so a file nested a few ten thousand levels deep
// would overflow the stack. Files are checked with a flat reader first; no
// file the program writes comes anywhere near the limit.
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

// A control character in a name, a description or a setting (a script may
// write one) would make the whole file unreadable, and with it the project;
// such characters are written as U+FFFD instead.
inline QString qvoXmlText(const QString& text)
{
    QString safe = text;
    for (QChar& c : safe) {
        const ushort u = c.unicode();
        if (!(u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xFFFD)))
            c = QChar(QChar::ReplacementCharacter);
    }
    return safe;
}

// Decodes a "Value" element [type, data, typename]: the data text converted
// to the variant type numbered by "type". False, with a debug line, when the
// type is no number or the data does not convert; "typename" serves only
// that line.
inline bool qvoLoadXmlValue(const QDomElement& valueElement, QVariant& value)
{
    const QString typeText = valueElement.attribute(QStringLiteral("type"));
    const QString data = valueElement.attribute(QStringLiteral("data"));
    const QString typeName = valueElement.attribute(QStringLiteral("typename"));
    bool ok = false;
    const int type = typeText.toInt(&ok, 10);
    if (!ok) {
        qDebug() << "Error in loadValue - could not get int value from string" << typeText;
        return false;
    }
    QVariant converted(data);
    if (!converted.convert(type)) {
        qDebug() << "Error in loadValue - could not convert value" << data << "to type" << typeName;
        return false;
    }
    value = converted;
    return true;
}

// Starts a document the way every file of a project begins: no XML
// declaration, one space of indentation per level, the root element with its
// schema location in the XML Schema instance namespace. A stream writer
// rather than the DOM: attributes come out in the order written, so the
// same content always gives the same bytes.
inline void qvoStartXmlDocument(QXmlStreamWriter& writer, const QString& rootElement, const QString& schemaLocation)
{
    static const QString schemaInstance = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(1);
    writer.writeStartElement(rootElement);
    writer.writeNamespace(schemaInstance, QStringLiteral("xsi"));
    writer.writeAttribute(schemaInstance, QStringLiteral("noNamespaceSchemaLocation"), schemaLocation);
}

#endif // QVOXMLSUPPORT_H
