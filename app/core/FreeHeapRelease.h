#pragma once

// Hands the free pages inside the heap back to the system. glibc returns only the top of its
// heap by itself: memory freed below blocks still in use stays resident.
void releaseFreeHeap();
