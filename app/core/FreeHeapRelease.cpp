#include "app/core/FreeHeapRelease.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

void releaseFreeHeap() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}
