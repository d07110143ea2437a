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
    // So a forked child first lets go of the descriptors that the program
    // names below (only system calls, which are safe in the child of a
    // threaded process), and nothing else: a plug-in that forks a worker
    // without exec keeps every descriptor of its own, close-on-exec or not. In
    // a sanitizer build a child also ends itself after half a minute unless
    // its exec has cleared that. On Windows nothing is forked: these do
    // nothing.

    // Called once at start, before any window system or plug-in.
    void releaseDescriptorsInForkedChildren();

    // From now on every child forked in this process closes `fd` first.
    // Called right after the descriptor is opened; false when the program
    // already names as many descriptors as it can (then a child keeps it).
    bool closeInForkedChildren (int fd);

    // Before `fd` is closed (afterwards its number may belong to someone else,
    // whose descriptor a child would then lose).
    void stopClosingInForkedChildren (int fd);
}
