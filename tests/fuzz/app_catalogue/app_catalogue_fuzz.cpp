// The catalogue "uaprofiles.xml": any bytes for the project's catalogue
// reader. A catalogue it takes, it writes, and what it wrote it takes again.
#include "appfuzz.h"
#include "qvowexproject.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    appfuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QvoWexProject project;
    if (!project.load(QStringLiteral("xml://") + appfuzz::writeInput(data, size)))
        return 0;
    const QString written = QStringLiteral("xml://") + appfuzz::scratchPath();
    if (!project.save(written))
        appfuzz::fail("a catalogue read cannot be written");
    QvoWexProject again;
    if (!again.load(written))
        appfuzz::fail("a catalogue written cannot be read");
    return 0;
}
