// The environment the real program runs in under a test or a benchmark:
// offscreen, with a settings folder of its own.
#ifndef KELVOENVIRONMENT_H
#define KELVOENVIRONMENT_H

#include <QProcessEnvironment>
#include <QString>

namespace kelvo {

// residentMemory: the test measures what the program keeps resident, which
// the sanitizers' allocator would blur with what it keeps of freed memory.
inline QProcessEnvironment programEnvironment(const QString& settingsFolder, bool residentMemory = false)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), settingsFolder);
    if (residentMemory) {
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("quarantine_size_mb=1"));
    }
    return environment;
}

} // namespace kelvo

#endif // KELVOENVIRONMENT_H
