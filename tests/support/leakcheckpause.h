#ifndef LEAKCHECKPAUSE_H
#define LEAKCHECKPAUSE_H

// What a test allocates while a LeakCheckPause lives is not reported by
// LeakSanitizer: for what the program keeps on purpose until the process
// ends. Nothing in a build without the sanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define KELVO_HAS_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVO_HAS_LSAN 1
#endif
#endif

#ifdef KELVO_HAS_LSAN
#include <sanitizer/lsan_interface.h>
using LeakCheckPause = __lsan::ScopedDisabler;
#else
struct LeakCheckPause
{
};
#endif

#endif // LEAKCHECKPAUSE_H
