#pragma once

// SIGPIPE held back for a write that may meet a reader or server that has
// gone: the write fails with EPIPE, which the caller reports, instead of
// ending parvend. A SIGPIPE raised meanwhile is discarded, unless one was
// already pending or the signal was blocked before.

#include <csignal>
#include <ctime>

namespace linux_clipboard {

// The set of that one signal, for the calls that take a set.
inline sigset_t OneSignal(int signal)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    return set;
}

class SigpipeHeld {
public:
    SigpipeHeld()
    {
        const sigset_t pipe = OneSignal(SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &saved_);
        sigset_t pending;
        sigpending(&pending);
        discard_ = !sigismember(&saved_, SIGPIPE) && !sigismember(&pending, SIGPIPE);
    }
    ~SigpipeHeld()
    {
        sigset_t pending;
        sigpending(&pending);
        if (discard_ && sigismember(&pending, SIGPIPE)) {
            const sigset_t pipe = OneSignal(SIGPIPE);
            const timespec now{0, 0};
            sigtimedwait(&pipe, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    SigpipeHeld(const SigpipeHeld&) = delete;
    SigpipeHeld& operator=(const SigpipeHeld&) = delete;

private:
    sigset_t saved_{};
    bool discard_ = false;
};

} // namespace linux_clipboard
