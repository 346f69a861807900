// The results file: any bytes for the results model's reader. A file it
// takes, it writes, and what it wrote it takes again.
#include "appfuzz.h"
#include "qvoresultmodel.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    appfuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QvoResultModel model;
    if (!model.loadXml(appfuzz::writeInput(data, size)))
        return 0;
    const QString written = appfuzz::scratchPath();
    if (!model.saveXml(written))
        appfuzz::fail("a results file read cannot be written");
    QvoResultModel again;
    if (!again.loadXml(written))
        appfuzz::fail("a results file written cannot be read");
    return 0;
}
