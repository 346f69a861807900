/*
 * Reads the generator's data files into name and value lists, so that tests can compare them with
 * what scripts see. All files go through one line reader, which drops empty lines; the callers
 * split the columns and skip a header where the file has one. The enumerations come from one
 * table, and the two status code lists are appended to them as further rows.
 */
#include "constantstables.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <gtest/gtest.h>

namespace
{
QStringList lines(const char* fileName)
{
    QFile file(QStringLiteral(KELVO_GEN_DATA_DIR "/") + QLatin1String(fileName));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << fileName;
    QStringList result;
    QTextStream in(&file);
    while (!in.atEnd())
    {
        const QString line = in.readLine();
        if (!line.isEmpty())
            result << line;
    }
    return result;
}

// "name,0x80010000" rows after a header, as signed ints.
NamedValues statusCodes(const char* fileName)
{
    NamedValues codes;
    for (const QString& line : lines(fileName).mid(1))
    {
        const QStringList parts = line.split(QLatin1Char(','));
        // The code is parsed as unsigned because values from 0x80000000 up do not fit a signed
        // int; the cast then keeps the bits. 0x80010000 becomes -2147418112.
        codes << qMakePair(parts.at(0), static_cast<int>(parts.at(1).toUInt(nullptr, 16)));
    }
    return codes;
}
} // namespace

QList<EnumTableRow> publishedEnumerations()
{
    QList<EnumTableRow> rows;
    for (const QString& line : lines("script-enums.tsv").mid(1))
    {
        const QStringList columns = line.split(QLatin1Char('\t'));
        // Rows marked "own" have no generated class and are left out, so they do not count in the
        // result.
        if (columns.at(2) == QLatin1String("own"))
            continue;
        EnumTableRow row{columns.at(0), columns.at(2), {}};
        for (const QString& member : columns.at(3).split(QLatin1Char(';')))
        {
            // Members stand as name=value, separated by semicolons: "View=128" gives the name View
            // and the number 128.
            const int equals = member.indexOf(QLatin1Char('='));
            row.members << qMakePair(member.left(equals), member.mid(equals + 1).toInt());
        }
        rows << row;
    }
    // The rule "none" tells a caller that these two have no member names to get back through
    // "toString". They stand last, not in alphabetical order.
    rows << EnumTableRow{QStringLiteral("StatusCode"), QStringLiteral("none"), statusCodes("status-codes.csv")};
    rows << EnumTableRow{QStringLiteral("StackStatusCode"), QStringLiteral("none"), statusCodes("stack-status-codes.csv")};
    return rows;
}

NamedValues identifierTable()
{
    NamedValues rows;
    // This file has no header line, so unlike the other tables it is read from its first row.
    for (const QString& line : lines("identifier-values.csv"))
    {
        const QStringList parts = line.split(QLatin1Char(','));
        rows << qMakePair(parts.at(0), parts.at(1).toInt());
    }
    return rows;
}
