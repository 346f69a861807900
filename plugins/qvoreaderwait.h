#ifndef QVOREADERWAIT_H
#define QVOREADERWAIT_H

// Writes on the window's thread that wait for the program reading them with
// the event loop turning: whatever the window does meanwhile must not delete
// what they use, and a close may give them up. Kept on the application
// object, the one object the program and its storage engines share; used on
// the application's thread only, a no-op on any other.

#include <QList>
#include <QString>

struct QvoReaderWaitInfo
{
    QString name;
    // Bytes not written yet.
    qint64 left;
};

// The waits now running, oldest first.
QList<QvoReaderWaitInfo> qvoReaderWaits();

// The user's word: the waits now running, and those that start until it is
// taken back (false), end as failed writes. What they were given up for is
// the reason those writes give ("given up while the window closed").
void qvoGiveUpReaderWaits(bool giveUp = true, const QString& givenUpFor = QString());
bool qvoReaderWaitsGivenUp();
// That reason; a plain "given up" when the word named none.
QString qvoReaderWaitsGivenUpText();

// One wait, listed while it lives.
class QvoReaderWait
{
public:
    QvoReaderWait(const QString& name, qint64 left);
    ~QvoReaderWait();
    QvoReaderWait(const QvoReaderWait&) = delete;
    QvoReaderWait& operator=(const QvoReaderWait&) = delete;

    void setLeft(qint64 left);
    bool givenUp() const { return qvoReaderWaitsGivenUp(); }

private:
    const qulonglong m_id;
};

#endif // QVOREADERWAIT_H
