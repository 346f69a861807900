/*
 * Judges requested array sizes and stream counts, and builds the messages and the indented dump
 * text of the script arrays. Nothing here touches an array or keeps state: the checks only return
 * a verdict, so they have to be asked before any storage changes.
 */
#include "uaarraysupport.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>

UaResize uaCheckResize(int rawCount, qint64 n, bool force, int maxCount)
{
    // -1 passes, because it is the size of a null array.
    if (n < -1)
        return UaResize::Negative;
    // The step is tested before the limit, so an unforced request that breaks both reports
    // StepTooBig. From a null array (-1), n = 999 is a step of 1000 and passes; n = 1000 is 1001
    // and does not.
    if (!force && n - rawCount > UaArrayLimits::MaxGrowth)
        return UaResize::StepTooBig;
    // Only growth is bounded: an array the stack handed over may be longer.
    if (n > rawCount && n > maxCount)
        return UaResize::TooLarge;
    return UaResize::Done;
}

bool uaPlausibleStreamCount(const QDataStream& stream, qint64 count, int maxCount)
{
    // Negative counts pass both tests, so the caller must deal with them itself.
    if (count > maxCount)
        return false;
    // A sequential device reports only the bytes that have arrived so far, which proves nothing
    // about the rest. Otherwise, with 12 bytes left, a count of 13 is refused.
    const QIODevice* device = stream.device();
    return !device || device->isSequential() || count <= device->bytesAvailable();
}

QString uaArrayIndexNegativeText(const QString& arrayName, qint64 index)
{
    // The two-argument arg replaces both markers at once, so a name containing "%2" stays as it
    // is.
    return QStringLiteral("%1: Trying to access element %2. Can't access index < 0.")
        .arg(arrayName, QString::number(index));
}

QString uaArrayIndexGrowthText(const QString& arrayName, qint64 index)
{
    // Index 1500 needs 1501 elements. The 1000 is spelled out in the text and must follow
    // MaxGrowth if that changes.
    return QStringLiteral("%1: Trying to access element %2. This would require the array to resize to %3 elements. "
                          "Increase size by more than 1000 elements not allowed in one step.")
        .arg(arrayName, QString::number(index), QString::number(index + 1));
}

QString uaArraySizeNegativeText(const QString& arrayName, qint64 size)
{
    return QStringLiteral("%1: Trying to resize array to size %2. Size can't be negative.")
        .arg(arrayName, QString::number(size));
}

QString uaArraySizeGrowthText(const QString& arrayName, qint64 size)
{
    return QStringLiteral("%1: Trying to resize array to size %2. Increase size by more than 1000 elements not "
                          "allowed in one step.")
        .arg(arrayName, QString::number(size));
}

QString uaArrayTooLargeText(const QString& arrayName, qint64 size, int maxCount)
{
    return QStringLiteral("%1: Trying to resize array to size %2. More than %3 elements not allowed.")
        .arg(arrayName, QString::number(size), QString::number(maxCount));
}

QString uaArrayCreateTooLargeText(const QString& arrayName, qint64 size, int maxCount)
{
    return QStringLiteral("%1: Trying to create an array of %2 elements. More than %3 elements not allowed.")
        .arg(arrayName, QString::number(size), QString::number(maxCount));
}

QString uaArrayNoMemoryText(const QString& arrayName, qint64 size)
{
    return QStringLiteral("%1: Not enough memory for an array of %2 elements.").arg(arrayName, QString::number(size));
}

QString uaIndentedArrayText(int n, int indent, const std::function<QString(int)>& elementText)
{
    // A negative indent counts as 0. With n at 0 or below, only the Size line is written.
    const QString blanks(4 * std::max(indent, 0), QLatin1Char(' '));
    QString text = QStringLiteral("%1Size: %2\n").arg(blanks, QString::number(n));
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("%1[%2] = %3\n").arg(blanks, QString::number(i), elementText(i));
    return text;
}
