#ifndef QVOTERMINATIONSIGNALS_H
#define QVOTERMINATIONSIGNALS_H

#include <QObject>

#include <functional>

class QSocketNotifier;

// While it lives, SIGTERM, SIGINT and SIGHUP end the program as a close
// does: the first calls onSignal from the event loop (the handler only
// wakes it), so a run is stopped and kept as Stop and a close keep it; a
// second signal ends the program at once, by that signal. A wait on the
// window's thread that no event loop turns watches for the first itself
// (see QvoSignalWatch). The handlers that were there before come back with
// its end.
class QvoTerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit QvoTerminationSignals(std::function<void()> onSignal);
    ~QvoTerminationSignals() override;
    QvoTerminationSignals(const QvoTerminationSignals&) = delete;
    QvoTerminationSignals& operator=(const QvoTerminationSignals&) = delete;

    // The close the last signal asked for did not happen (the user
    // cancelled it): the next signal is a first one again.
    static void takeNextAsFirst();

private:
    void takeSignal();

    std::function<void()> m_onSignal;
    QSocketNotifier* m_pNotifier = nullptr;
};

#endif // QVOTERMINATIONSIGNALS_H
