#include "kit/core/Memory.h"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kit {

void returnLargeBlocksWhenFreed() {
#if defined(__GLIBC__)
    // glibc's first threshold; setting it keeps it there.
    constexpr int kLargeBlockBytes = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}

}  // namespace kit
