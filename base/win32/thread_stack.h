// The part of a thread's stack that the system made resident without the thread using it.
// Wine commits a new thread's whole first megabyte of stack and makes nearly all of it
// resident as the thread starts (about 960 KB for every thread, whatever stack size the
// thread was created with, while the thread itself uses a few pages); Windows commits a
// stack page only when the thread first reaches it.
#pragma once

namespace zp {

// Hands back to the system the pages of the calling thread's stack that lie more than
// 64 KB below the caller's frame: their contents are discarded (the frames in use lie
// above them), they stay committed, and a later call that reaches them gets zeroed pages
// back. Pages the system has not committed, and guard pages, are left as they are, so on
// Windows a thread that has not gone deep yet gives back nothing. For a thread that lives
// long and mostly waits, called once where it starts.
void ReleaseUnusedStack();

}  // namespace zp
