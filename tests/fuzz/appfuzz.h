// What the fuzz targets of the application's file readers share: the
// program's start-up as far as the readers need it (the Qt application on
// the offscreen platform, the stack, the storage engines from the build's
// plugins folder) and a file holding the input, since the readers take a
// path.
#ifndef APPFUZZ_H
#define APPFUZZ_H

#include <QString>

#include <cstddef>
#include <cstdint>

class QvoStorageEngineInterface;

namespace appfuzz {

// Once, from LLVMFuzzerInitialize.
void start();

// The input, written over the same file each time; its path.
QString writeInput(const uint8_t* data, size_t size);

// A second file of the same folder, for what a reader's counterpart writes.
QString scratchPath();

// The XML storage engine the program files under "QArbelPlugin".
QvoStorageEngineInterface* xmlEngine();

// Aborts, naming what failed: a fault the sanitizers do not see.
[[noreturn]] void fail(const char* what);

} // namespace appfuzz

#endif // APPFUZZ_H
