#include "receive.hpp"

#include "linux/diagnostics.hpp"
#include "linux/fresh_pages.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace linux_clipboard::wayland {

namespace {

// A larger pipe means fewer wake-ups for a large text.
constexpr int kPipeSize = 1 << 20;

class Fd {
public:
    explicit Fd(int fd = -1)
        : fd_(fd)
    {
    }
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    void Reset()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

[[gnu::format(printf, 1, 2)]] bool Failed(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    DebugV("Wayland: the text cannot be read: ", format, args);
    va_end(args);
    return false;
}

} // namespace

bool Receive(EventPump& pump, const Device& device, unsigned generation, const Offer& offer, const char* mime_type,
             bool latin1, TextBuffer& text, size_t& sent)
{
    sent = 0;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return Failed("no pipe for the text: %s", std::strerror(errno));
    Fd read_end(fds[0]);
    Fd write_end(fds[1]);
    // The default size stays when the system refuses.
    fcntl(read_end.Get(), F_SETPIPE_SZ, kPipeSize);
    fcntl(read_end.Get(), F_SETFL, O_NONBLOCK);
    ReceiveOffer(offer.object.get(), mime_type, write_end.Get());
    if (!pump.Flush())
        return Failed("the request for the text could not be sent: %s", std::strerror(errno));
    // Only the owner may hold the write end now, or the end of its text would
    // never be seen.
    write_end.Reset();

    // Latin-1 is turned into UTF-8 a pipe's worth at a time, so that the
    // text is held once, as it is for UTF-8.
    TextBuffer latin1_chunk;
    TextBuffer& raw = latin1 ? latin1_chunk : text;
    const bool never = false;
    Clock::time_point deadline = BoundFromNow();
    for (;;) {
        // Room for all that the pipe can hold, so that one read takes it;
        // once the text is large, more of it is likely to come, and that
        // room is made ready at once.
        const bool large = !latin1 && sent >= kPopulateFrom;
        if (!(large ? raw.Prepare(kPipeSize) : raw.Reserve(kPipeSize))) {
            text.NoteShortOfMemory(); // whichever buffer it was, the text's memory ran out
            return Failed("out of memory after %zu bytes", sent);
        }
        const ssize_t n = read(read_end.Get(), raw.End(), raw.Room());
        if (n > 0) {
            raw.Grow(static_cast<size_t>(n));
            sent += static_cast<size_t>(n);
            if (latin1) {
                if (!text.AppendLatin1(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()))
                    return Failed("out of memory after %zu bytes", sent);
                raw.resize(0);
            }
            deadline = BoundFromNow();
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return Failed("reading the pipe failed after %zu bytes: %s", sent, std::strerror(errno));
        const Wait wait = pump.Pump(never, read_end.Get(), deadline);
        if (device.Lost(generation))
            return Failed("the selection changed or went away after %zu bytes", sent);
        if (wait == Wait::Timeout)
            return Failed("the owner sent nothing for %g s after %zu bytes", BoundSeconds(), sent);
        if (wait != Wait::Ready)
            return Failed("the connection to the compositor broke after %zu bytes", sent);
    }
    // The pipe has no end marker: an owner that dies closes it as one that is
    // done does. Its death reaches us as a change of selection, possibly just
    // behind the end of the pipe. The compositor handles the dead client's
    // hang-up in the same pass as our first request at the latest, so after a
    // second round trip the change is here.
    for (int i = 0; i < 2; ++i) {
        const Wait wait = pump.Roundtrip(BoundFromNow());
        if (device.Lost(generation))
            return Failed("the selection changed or went away as the pipe closed");
        if (wait != Wait::Done)
            return Failed("the compositor did not confirm the end of the text");
    }
    return true;
}

} // namespace linux_clipboard::wayland
