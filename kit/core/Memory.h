#pragma once
// How the process's heap treats large blocks.

namespace kit {

// From now on every large block (a picture's pixels, a drawing surface, a file read whole) is
// given back to the system when it is freed, as a phone's allocator does, instead of staying in
// the heap for later. Without it glibc raises its threshold for such blocks after the first is
// freed, and the next pictures come from the heap and keep their pages. Programs call it once at
// start-up; it does nothing where the C library has no such setting.
void returnLargeBlocksWhenFreed();

}  // namespace kit
