// A scripted clipboard, linked only into the test build of the command
// (parvend_fake); the shipped program never contains it.
//
// PARVEND_FAKE_SCENARIO names a file whose first line is one of
//   open-fails | no-text | lock-fails | text
// and, for "text", whose remaining bytes (NULs allowed) are the clipboard text.
// PARVEND_FAKE_LOG names a file that receives one line per platform call, plus
// a "violation: ..." line whenever a call breaks the pairing rules, so the
// tests can compare the whole sequence.

#include "platform/clipboard.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

enum class State { Closed, Open, Locked, Done };

struct Fake {
    std::string mode;
    std::vector<char> bytes; // the text plus the terminating NUL
    State state = State::Closed;
    int handle_token = 0;
    std::FILE* log = nullptr;

    Fake()
    {
        if (const char* path = std::getenv("PARVEND_FAKE_LOG"))
            log = std::fopen(path, "w");
        const char* scenario = std::getenv("PARVEND_FAKE_SCENARIO");
        if (!scenario) {
            mode = "open-fails";
            return;
        }
        std::ifstream in(scenario, std::ios::binary);
        std::getline(in, mode);
        // Sized once, so a large text costs exactly its size: the memory
        // failure test relies on the fake holding no more than that.
        const std::streamoff start = in.tellg();
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg() - start;
        in.seekg(start);
        bytes.resize(static_cast<size_t>(size) + 1);
        in.read(bytes.data(), size);
        bytes[static_cast<size_t>(size)] = '\0';
    }

    void Log(const char* line)
    {
        if (!log)
            return;
        std::fprintf(log, "%s\n", line);
        std::fflush(log); // the driver may leave through exit() or die
    }

    void Require(bool ok, const char* what)
    {
        if (!ok) {
            std::string line = std::string("violation: ") + what;
            Log(line.c_str());
        }
    }

    HANDLE Handle() { return &handle_token; }
};

Fake& TheFake()
{
    static Fake fake;
    return fake;
}

} // namespace

BOOL OpenClipboard(HWND owner)
{
    Fake& f = TheFake();
    f.Log("OpenClipboard");
    f.Require(owner == nullptr, "owner window is not null");
    f.Require(f.state == State::Closed, "opened twice");
    if (f.mode == "open-fails")
        return 0;
    f.state = State::Open;
    return 1;
}

HANDLE GetClipboardData(UINT format)
{
    Fake& f = TheFake();
    f.Log(format == CF_TEXT ? "GetClipboardData(CF_TEXT)" : "GetClipboardData(other format)");
    f.Require(f.state == State::Open, "GetClipboardData while not open");
    if (f.mode == "no-text")
        return nullptr;
    return f.Handle();
}

LPVOID GlobalLock(HGLOBAL memory)
{
    Fake& f = TheFake();
    f.Log("GlobalLock");
    f.Require(f.state == State::Open, "GlobalLock while not open");
    f.Require(memory == f.Handle(), "GlobalLock on a foreign handle");
    if (f.mode == "lock-fails")
        return nullptr;
    f.state = State::Locked;
    return f.bytes.data();
}

BOOL GlobalUnlock(HGLOBAL memory)
{
    Fake& f = TheFake();
    f.Log("GlobalUnlock");
    f.Require(f.state == State::Locked, "GlobalUnlock without a successful lock");
    f.Require(memory == f.Handle(), "GlobalUnlock on a foreign handle");
    // Scribble over the text so any read after the unlock shows in the output.
    std::memset(f.bytes.data(), '#', f.bytes.size() - 1);
    f.state = State::Open;
    return 0;
}

BOOL CloseClipboard()
{
    Fake& f = TheFake();
    f.Log("CloseClipboard");
    f.Require(f.state == State::Open, f.state == State::Locked ? "closed while locked" : "closed while not open");
    f.state = State::Done;
    return 1;
}
