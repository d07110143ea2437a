#pragma once

namespace platform
{
    // The framework starts helper programs with fork() and exec: when a window
    // system starts it asks gsettings for the display scale, in the program and
    // again in every plug-in built with it, and it opens folders in the shell
    // that way. Between the fork and the exec the child holds a copy of every
    // descriptor of the program, the single-instance lock among them. A child
    // that never reaches its exec keeps them: in a build with the address
    // sanitizer it can hang before its exec in the sanitizer's allocator, whose
    // lock another thread of the program held at the fork, and it spins there
    // on a core, holding the lock after the program has ended, so that no later
    // start can run.
    //
    // Called once at start, before any window system or plug-in: from then on
    // a forked child first lets go of every descriptor that its exec would
    // close (only system calls, which are safe in the child of a threaded
    // process), and in a sanitizer build ends itself after half a minute unless
    // its exec has cleared that. On Windows nothing is forked: this does
    // nothing.
    void releaseDescriptorsInForkedChildren();
}
