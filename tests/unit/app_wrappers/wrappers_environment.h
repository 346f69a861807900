#ifndef WRAPPERS_ENVIRONMENT_H
#define WRAPPERS_ENVIRONMENT_H

// The wrappers need the stack's allocator: the program's core application
// and the stack run once for the whole test program, the stack on a copy of
// the platform's call table that counts the blocks it hands out and can be
// told to fail.

// Blocks of the stack's allocator not given back yet.
long liveStackBlocks();

// From the n-th allocation on (0: the very next one) every allocation and
// reallocation fails, until allowed again.
void failAllocationsFrom(long n);
void allowAllocations();

#endif // WRAPPERS_ENVIRONMENT_H
