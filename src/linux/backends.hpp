#pragma once

// The two clipboards parvend reads on Linux. Each backend holds at most one
// session; clipboard.cpp (the chooser) picks the backend when parvend runs and puts
// it behind the Windows names.

#include "open_result.hpp"
#include "text_buffer.hpp"

#include <memory>

namespace linux_clipboard {

// What every session holds besides its connection: the text as it arrives
// (NUL-terminated when asked for), and whether it failed to arrive whole.
struct SessionText {
    TextBuffer text;
    bool failed = false;
};

// The calls of one backend, each over the one session it holds. fetch: false
// when there is no text. text: the NUL-terminated text, or null when it could
// not be brought over whole, or kShortOfMemory. take: that text's buffer,
// handed over to the caller. close: ends the session.
struct Backend {
    const char* name;
    OpenResult (*open)();
    bool (*fetch)();
    char* (*text)();
    TextBuffer (*take)();
    void (*close)();
};

// What text gives when the text could not be brought over for want of
// memory: the driver then says that there is no memory for it.
inline char kShortOfMemory[1] = {};

// The Backend of a session class, a SessionText with a static
// Connect(std::unique_ptr<S>&) that opens one and Fetch(); the session is
// held here from a successful open to close.
template <typename Session>
class SessionBackend {
public:
    static constexpr Backend Named(const char* name) { return {name, &Open, &Fetch, &Text, &Take, &Close}; }

private:
    static OpenResult Open() { return Session::Connect(session_); }
    static bool Fetch() { return session_ && session_->Fetch(); }
    static char* Text()
    {
        if (!session_)
            return nullptr;
        char* text = session_->failed ? nullptr : session_->text.Terminated();
        return text || !session_->text.ShortOfMemory() ? text : kShortOfMemory;
    }
    static TextBuffer Take() { return session_ ? std::move(session_->text) : TextBuffer(); }
    static void Close() { session_.reset(); }

    static inline std::unique_ptr<Session> session_;
};

namespace wayland {
extern const Backend kBackend; // wayland/backend.cpp
}
namespace x11 {
extern const Backend kBackend; // x11/backend.cpp
}

} // namespace linux_clipboard
