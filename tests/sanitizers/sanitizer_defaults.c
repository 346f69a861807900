/* The sanitizer tree's defaults, compiled into each of its programs, so that
 * a test reports alike whether ctest, the test discovery at build time or a
 * developer starts it. Settings in ASAN_OPTIONS, LSAN_OPTIONS and
 * UBSAN_OPTIONS still win over these. */
#include "lsan_suppressions.h"

#define KELVO_SANITIZER_DEFAULT __attribute__((visibility("default"), used))

KELVO_SANITIZER_DEFAULT const char* __asan_default_options(void)
{
    return "detect_leaks=1:abort_on_error=1";
}

KELVO_SANITIZER_DEFAULT const char* __ubsan_default_options(void)
{
    return "print_stacktrace=1:halt_on_error=1";
}

/* Leaks of the libraries below the program only: see lsan.supp. */
KELVO_SANITIZER_DEFAULT const char* __lsan_default_suppressions(void)
{
    return KELVO_LSAN_SUPPRESSIONS;
}
