// The project's settings file "<name>.zel.xml": any bytes for the storage
// engine, read into a project's settings model as the project opens it.
#include "appfuzz.h"
#include "qvosettingsmodel.h"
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
    appfuzz::xmlEngine()->loadModel(project.settingsModel(), appfuzz::writeInput(data, size));
    return 0;
}
