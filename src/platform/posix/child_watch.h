#pragma once
// How the Linux back end watches the children it starts: each child gets a detached thread
// that waits for its end (see process.h). The thread is made through a starter that tests may
// replace, to see what becomes of a child when no thread can be made for it.
namespace platform::posix {

// Starts a detached thread running body(argument); false when no thread could be made.
using ThreadStarter = bool (*)(void (*body)(void*), void* argument);

// Makes starter the one used from now on (nullptr: the back end's own) and returns the one used
// so far.
ThreadStarter ReplaceWatcherThreadStarter(ThreadStarter starter);

}  // namespace platform::posix
