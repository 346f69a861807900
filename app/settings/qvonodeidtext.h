#ifndef QVONODEIDTEXT_H
#define QVONODEIDTEXT_H

#include <QString>

#include <memory>

// The one-line text form of a NodeId ("ns=2;i=85", "s=Demo", "g=...", "b=0x0A"),
// read and written with the rules of the script layer's NodeId wrapper. The
// settings model needs only to parse a setting's text, change its namespace
// index and print it again; the wrapper can take this adapter's place once it
// exists, as both agree on every text.
class QvoNodeIdText
{
public:
    // A new NodeId parsed from text, or null when the text does not parse.
    static std::unique_ptr<QvoNodeIdText> fromString(const QString& text);

    unsigned short getNamespaceIndex() const { return m_uNamespaceIndex; }
    void setNamespaceIndex(unsigned short namespaceIndex) { m_uNamespaceIndex = namespaceIndex; }

    QString toString() const;

private:
    QvoNodeIdText(unsigned short namespaceIndex, const QString& identifier);

    unsigned short m_uNamespaceIndex;
    // The identifier as printed, with its "i=", "s=", "g=" or "b=" prefix.
    QString m_strIdentifier;
};

#endif // QVONODEIDTEXT_H
