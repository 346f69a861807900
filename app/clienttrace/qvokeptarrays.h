#ifndef QVOKEPTARRAYS_H
#define QVOKEPTARRAYS_H

#include <QByteArray>

// The trace keeps each large message it records in an array of its own and
// gives its oldest up as new ones come. An array taken fresh from the system
// costs several times its copy (every page faulted in, and on a virtual
// machine mapped once more on its first write); one given up a moment ago
// costs the copy alone. So the large arrays given up last are kept, at most
// as many as the stack's platform keeps of its own blocks and within the one
// bound of what the process keeps in all, which they share with those
// blocks, for the next large message of about their size. Once the heaps
// are quiet with more kept than the process keeps idle, the platform has the
// oldest let go of.
namespace QvoKeptArrays
{
// An array of the size, its bytes unset: the smallest kept one it fits,
// while that is at most twice its size, or a fresh one with its pages
// faulted in.
QByteArray take(int size);
// Keeps a large array no copy shares, giving up the oldest kept ones past
// the bounds; any other array, or one the platform's blocks leave no room
// for, is simply let go of.
void keep(QByteArray array);
// Gives every kept array back to the system; returns the bytes they held.
qint64 release();
} // namespace QvoKeptArrays

#endif // QVOKEPTARRAYS_H
