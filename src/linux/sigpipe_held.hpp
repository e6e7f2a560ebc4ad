#pragma once

// SIGPIPE held back for a write that may meet a reader or server that has
// gone: the write fails with EPIPE, which the caller reports, instead of
// ending parvend. A SIGPIPE raised meanwhile is discarded, unless one was
// already pending or the signal was blocked before.

#include <csignal>
#include <ctime>

namespace linux_clipboard {

class SigpipeHeld {
public:
    SigpipeHeld()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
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
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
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
