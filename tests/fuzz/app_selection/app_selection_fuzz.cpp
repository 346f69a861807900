// The selection file: any bytes for the conformance model's reader, over
// the catalogue of the installed default server project.
#include "appfuzz.h"
#include "qvowexproject.h"

namespace {

QvoWexProject* s_pProject = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    appfuzz::start();
    s_pProject = new QvoWexProject;
    if (!s_pProject->load(QStringLiteral("xml://" KELVO_SERVER_CATALOGUE)))
        appfuzz::fail("the default server project's catalogue does not load");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    s_pProject->setSelectionFile(appfuzz::writeInput(data, size));
    s_pProject->loadSelection();
    return 0;
}
