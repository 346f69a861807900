#ifndef UAARRAYSUPPORT_H
#define UAARRAYSUPPORT_H

#include <QString>

#include <functional>

class QDataStream;

// Sizes of the script arrays. Scripts may grow an array by at most
// MaxGrowth elements at a time (counted from the raw count, -1 for a null
// array); nothing that comes from a script or a saved trace makes an array
// longer than its kind's limit, set by what an element costs: a value in
// place, an owned string, or a handle with its payload. Every size is
// computed in 64 bits.
namespace UaArrayLimits
{
constexpr int MaxGrowth = 1000;
constexpr int MaxValues = 1 << 24;
constexpr int MaxStrings = 1 << 22;
constexpr int MaxHandles = 1 << 20;
} // namespace UaArrayLimits

// What became of a request to resize an array.
enum class UaResize
{
    Done,
    Negative,   // below -1 (a script's size below 0)
    StepTooBig, // more than MaxGrowth above the raw count
    TooLarge,   // above the kind's limit
    NoMemory    // the storage could not be had
};

// The checks of a resize from the raw count to n with at most maxCount
// elements; Done when it may go ahead. force drops the step limit, not the
// others.
UaResize uaCheckResize(int rawCount, qint64 n, bool force, int maxCount);

// Whether a count read from a stream can be true: within maxCount and, when
// the stream knows its length, no more elements than bytes left to read
// (every element takes at least one).
bool uaPlausibleStreamCount(const QDataStream& stream, qint64 count, int maxCount);

// The script errors of the arrays, filled in one pass.
QString uaArrayIndexNegativeText(const QString& arrayName, qint64 index);
QString uaArrayIndexGrowthText(const QString& arrayName, qint64 index);
QString uaArraySizeNegativeText(const QString& arrayName, qint64 size);
QString uaArraySizeGrowthText(const QString& arrayName, qint64 size);
QString uaArrayTooLargeText(const QString& arrayName, qint64 size, int maxCount);
QString uaArrayCreateTooLargeText(const QString& arrayName, qint64 size, int maxCount);
QString uaArrayNoMemoryText(const QString& arrayName, qint64 size);

// The indented text of a C array: "Size: n" and one "[i] = text" line per
// element, each line indented by four blanks a level.
QString uaIndentedArrayText(int n, int indent, const std::function<QString(int)>& elementText);

#endif // UAARRAYSUPPORT_H
