#include "qvokeptarrays.h"

#include "opcua_p_memory.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <utility>

namespace
{
QMutex keptMutex;
// Oldest first.
QList<QByteArray> keptArrays;
qint64 keptBytes = 0;

bool isLarge(qint64 size)
{
    return size >= qint64(OPCUA_P_MEMORY_MAPPED_ABOVE);
}

// Moves the oldest kept array to givenUp, to be let go of outside the lock,
// and gives its claim back: its capacity. Under keptMutex.
OpcUa_Size giveUpOldest(QList<QByteArray>& givenUp)
{
    const int capacity = keptArrays.first().capacity();
    keptBytes -= capacity;
    OpcUa_P_Memory_UnclaimKept(OpcUa_Size(capacity));
    givenUp.append(keptArrays.takeFirst());
    return OpcUa_Size(capacity);
}

// Once the heaps are quiet with more kept than the process keeps idle.
OpcUa_Size letGoOfOldest(OpcUa_Size over)
{
    QList<QByteArray> givenUp;
    QMutexLocker lock(&keptMutex);
    OpcUa_Size letGo = 0;
    while (letGo < over && !keptArrays.isEmpty())
        letGo += giveUpOldest(givenUp);
    return letGo;
}
} // namespace

QByteArray QvoKeptArrays::take(int size)
{
    if (isLarge(size)) {
        QMutexLocker lock(&keptMutex);
        int best = -1;
        for (int i = 0; i < keptArrays.size(); ++i) {
            const int capacity = keptArrays.at(i).capacity();
            if (capacity >= size && capacity / 2 <= size && (best < 0 || capacity < keptArrays.at(best).capacity()))
                best = i;
        }
        if (best >= 0) {
            QByteArray array = keptArrays.takeAt(best);
            keptBytes -= array.capacity();
            OpcUa_P_Memory_UnclaimKept(OpcUa_Size(array.capacity()));
            lock.unlock();
            // Within its capacity and its own: the block stays.
            array.resize(size);
            return array;
        }
    }
    QByteArray array(size, Qt::Uninitialized);
    OpcUa_P_Memory_FaultInLargeBlock(array.data(), OpcUa_Size(size));
    return array;
}

void QvoKeptArrays::keep(QByteArray array)
{
    const int capacity = array.capacity();
    if (!isLarge(capacity) || capacity > int(OPCUA_P_MEMORY_KEPT_MAPPED) || !array.isDetached())
        return;
    static const bool letGoOnceIdle = OpcUa_P_Memory_AddKeeper(letGoOfOldest) == OpcUa_Good;
    if (!letGoOnceIdle)
        return;
    // Let go of outside the lock.
    QList<QByteArray> givenUp;
    QMutexLocker lock(&keptMutex);
    if (keptArrays.size() == int(OPCUA_P_MEMORY_KEPT_BLOCKS))
        giveUpOldest(givenUp);
    // Within what the process keeps in all, the platform's blocks included.
    bool claimed = OpcUa_P_Memory_ClaimKept(OpcUa_Size(capacity));
    while (!claimed && !keptArrays.isEmpty()) {
        giveUpOldest(givenUp);
        claimed = OpcUa_P_Memory_ClaimKept(OpcUa_Size(capacity));
    }
    if (claimed) {
        keptArrays.append(std::move(array));
        keptBytes += capacity;
    }
}

qint64 QvoKeptArrays::release()
{
    QList<QByteArray> givenUp;
    QMutexLocker lock(&keptMutex);
    givenUp.swap(keptArrays);
    const qint64 bytes = keptBytes;
    keptBytes = 0;
    OpcUa_P_Memory_UnclaimKept(OpcUa_Size(bytes));
    return bytes;
}
