// A test's own local time zone: TZ set for the test's span and put back
// after it, also when an assertion ends the test early. A clock keeps the
// offset it last read for each thread, so what is stamped under the zone is
// stamped on a thread started after it was set (onFreshThread).
#ifndef LOCALZONE_H
#define LOCALZONE_H

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <ctime>
#include <functional>
#include <thread>

namespace kelvo {

class LocalZone
{
public:
    explicit LocalZone(const char* zone)
        : m_previous(qgetenv("TZ"))
    {
        set(zone);
    }
    ~LocalZone()
    {
        if (m_previous.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_previous);
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

    static void set(const char* zone)
    {
        qputenv("TZ", zone);
        tzset();
    }

private:
    const QByteArray m_previous;
};

// The system's local texts of every millisecond from one moment to another:
// what a stamp taken between them may read.
inline QStringList localTexts(qint64 from, qint64 to, const QString& format)
{
    QStringList texts;
    for (qint64 moment = from; moment <= to; ++moment)
        texts << QDateTime::fromMSecsSinceEpoch(moment).toString(format);
    return texts;
}

inline void onFreshThread(const std::function<void()>& work)
{
    std::thread thread(work);
    thread.join();
}

} // namespace kelvo

#endif // LOCALZONE_H
