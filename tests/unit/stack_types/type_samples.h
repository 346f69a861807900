#ifndef TYPE_SAMPLES_H
#define TYPE_SAMPLES_H

#include <cstddef>

// One filled sample of every known type in UA Binary, in known-type order,
// written by gen_samples.py from the type table at build time.
struct TypeSample
{
    const char* name;
    const unsigned char* bytes;
    size_t length;
};

extern const TypeSample kTypeSamples[];
extern const size_t kTypeSampleCount;

#endif
