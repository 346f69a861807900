// The settings import of QvoSettingsModel: values of another project's
// settings file (item-model XML as the storage engine writes it) become
// pending values of the keys this project already has.
#include "qvosettingsmodel.h"

#include "qvoinputfile.h"
#include "qvosettingcheck.h"
#include "qvosettingsnode.h"

#include <QDomDocument>
#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>

namespace
{
const QString g_strRole = QStringLiteral("role");
const QString g_strData = QStringLiteral("data");

// The "data" text of a column's first item in the display role; false when the
// column's first item data is missing or (when checked) holds another role.
bool displayText(const QDomElement& column, bool checkRole, QString& text)
{
    const QDomElement itemData = column.firstChildElement(QStringLiteral("ItemData"));
    if (itemData.isNull() || (checkRole && itemData.attribute(g_strRole) != QLatin1String("0")))
        return false;
    text = itemData.firstChildElement(QStringLiteral("Value")).attribute(g_strData);
    return true;
}

// A settings tree is a few folders deep; each level takes three elements.
const int g_iMaxElementDepth = 1000;

// The DOM parser recurses once per element level, so a file nested deep
// enough exhausts the stack; such a file is no settings file and is refused
// before it is parsed.
bool nestingWithinLimit(const QByteArray& content)
{
    QXmlStreamReader reader(content);
    int depth = 0;
    while (!reader.atEnd())
    {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > g_iMaxElementDepth)
            return false;
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return true;
}
} // namespace

QvoSettingsModel::ImportOutcome QvoSettingsModel::importSettings(const QString& path, bool checkValues)
{
    ImportOutcome outcome;
    outcome.bCheckValues = checkValues;
    QByteArray content;
    if (!qvoReadInputFile(path, &content) || !nestingWithinLimit(content))
        return outcome;
    QDomDocument document;
    if (!document.setContent(content))
        return outcome;
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("AbstractItemModelData"))
        return outcome;
    outcome.bSettingsFile = true;
    const QDomElement rows = root.firstChildElement(QStringLiteral("Rows"));
    for (QDomElement row = rows.firstChildElement(QStringLiteral("Row")); !row.isNull();
         row = row.nextSiblingElement(QStringLiteral("Row")))
        importSettingsZelXml(row, QString(), &outcome);
    return outcome;
}

QvoSettingsNode* QvoSettingsModel::nodeAtKey(const QString& key) const
{
    QvoSettingsNode* node = m_pRootNode;
    for (const QString& name : key.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    {
        const QList<QvoSettingsNode*>& children = node->children();
        auto child = std::find_if(children.cbegin(), children.cend(),
                                  [&name](const QvoSettingsNode* candidate) { return candidate->name() == name; });
        if (child == children.cend())
            return nullptr;
        node = *child;
    }
    return node;
}

void QvoSettingsModel::importSettingsZelXml(QDomElement& row, QString parentKey, ImportOutcome* outcome)
{
    // A column number that occurs twice counts with its later element.
    QDomElement nameColumn;
    QDomElement valueColumn;
    QDomElement typeColumn;
    for (QDomElement column = row.firstChildElement(QStringLiteral("Column")); !column.isNull();
         column = column.nextSiblingElement(QStringLiteral("Column")))
    {
        bool isNumber = false;
        const int number = column.attribute(QStringLiteral("column")).toInt(&isNumber, 10);
        if (!isNumber)
            continue;
        if (number == ColumnName)
            nameColumn = column;
        else if (number == ColumnValue)
            valueColumn = column;
        else if (number == ColumnType)
            typeColumn = column;
    }

    QString typeText;
    if (typeColumn.isNull() || !displayText(typeColumn, true, typeText) || nameColumn.isNull() || valueColumn.isNull())
        return;
    QString name;
    displayText(nameColumn, false, name);
    if (name.isEmpty())
        return;
    const QString key = parentKey + QLatin1Char('/') + name;

    switch (typeText.toInt(nullptr, 10))
    {
    case QvoSettingsNode::NodeType_Folder:
    {
        const QDomElement childRows = nameColumn.firstChildElement(QStringLiteral("ChildRows"));
        for (QDomElement child = childRows.firstChildElement(QStringLiteral("Row")); !child.isNull();
             child = child.nextSiblingElement(QStringLiteral("Row")))
            importSettingsZelXml(child, key, outcome);
        break;
    }
    case QvoSettingsNode::NodeType_Setting:
    {
        if (!settingExists(key))
            break;
        QString value;
        if (!displayText(valueColumn, true, value))
            break;
        // An empty text is a value; a null one would read as a missing setting.
        if (value.isNull())
            value = QLatin1String("");
        if (outcome && outcome->bCheckValues)
        {
            const QvoSettingsNode* setting = nodeAtKey(key);
            const QString refusal =
                QvoSettingCheck::refusal(key, setting ? setting->valueType() : QvoSettingsNode::ValueType_Default, value);
            if (!refusal.isEmpty())
            {
                outcome->lstRefused << QStringLiteral("%1: %2").arg(key, refusal);
                break;
            }
        }
        writeSetting(key, value, true);
        if (outcome)
            ++outcome->iTaken;
        break;
    }
    default:
        break;
    }
}
