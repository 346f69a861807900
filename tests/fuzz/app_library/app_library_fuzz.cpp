// The library tree "libmodel.xml": any bytes for the storage engine, read
// into a project's library model as the project opens it, entries without a
// valid file name removed after.
#include "appfuzz.h"
#include "qvolibmodel.h"
#include "qvostorageengineinterface.h"
#include "qvowexproject.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    appfuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QvoWexProject project;
    if (appfuzz::xmlEngine()->loadModel(project.libModel(), appfuzz::writeInput(data, size)))
        project.libModel()->removeUnnamedNodes();
    return 0;
}
