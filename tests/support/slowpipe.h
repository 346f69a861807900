// A named pipe whose reader is slow: how tests give the program a reader
// of what it writes that takes nothing, or 2 KB a second, and then one
// that takes everything.
#ifndef SLOWPIPE_H
#define SLOWPIPE_H

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvo {

// Holds one page; the reader takes nothing until readSlowly().
class SlowPipe
{
public:
    explicit SlowPipe(const QString& path)
    {
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            return;
        m_iReadEnd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_iReadEnd >= 0)
            ::fcntl(m_iReadEnd, F_SETPIPE_SZ, 4096);
    }
    ~SlowPipe()
    {
        m_bDone = true;
        if (m_reader.joinable())
            m_reader.join();
        if (m_iReadEnd >= 0)
            ::close(m_iReadEnd);
    }
    SlowPipe(const SlowPipe&) = delete;
    SlowPipe& operator=(const SlowPipe&) = delete;

    bool isOpen() const { return m_iReadEnd >= 0; }
    // What the reader has taken so far.
    qint64 bytesRead() const { return m_iRead; }
    void readSlowly()
    {
        m_reader = std::thread([this] {
            // 200 bytes every 100 ms, as a slow program reads.
            while (!m_bDone) {
                char buffer[200];
                const ssize_t taken = ::read(m_iReadEnd, buffer, sizeof buffer);
                if (taken > 0)
                    m_iRead += taken;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }

private:
    int m_iReadEnd = -1;
    std::atomic<bool> m_bDone{false};
    std::atomic<qint64> m_iRead{0};
    std::thread m_reader;
};

// Takes all a named pipe gets from now on, a thread reading it through a
// descriptor of its own, until finish() says its writer has ended.
class PipeDrain
{
public:
    explicit PipeDrain(const QString& path)
        : m_iReadEnd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        m_reader = std::thread([this] {
            char buffer[65536];
            for (;;) {
                const bool last = m_bEnded;
                const ssize_t taken = m_iReadEnd < 0 ? 0 : ::read(m_iReadEnd, buffer, sizeof buffer);
                if (taken > 0)
                    m_read.append(buffer, size_t(taken));
                else if (last)
                    break;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~PipeDrain() { finish(); }
    PipeDrain(const PipeDrain&) = delete;
    PipeDrain& operator=(const PipeDrain&) = delete;

    bool isOpen() const { return m_iReadEnd >= 0; }
    // Once the writer is gone: all that was read.
    const std::string& finish()
    {
        m_bEnded = true;
        if (m_reader.joinable())
            m_reader.join();
        if (m_iReadEnd >= 0)
            ::close(m_iReadEnd);
        m_iReadEnd = -1;
        return m_read;
    }

private:
    int m_iReadEnd;
    std::string m_read;
    std::atomic<bool> m_bEnded{false};
    std::thread m_reader;
};

} // namespace kelvo

#endif
