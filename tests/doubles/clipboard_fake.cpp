// A scripted clipboard, linked only into the test build of the command
// (parvend_fake); the shipped program never contains it.
//
// PARVEND_FAKE_SCENARIO names a file whose first line is a mode, optionally
// followed by settings:
//   open-fails | no-text | lock-fails | text     [busy=N] [repeat=N]
// For "text" the file's remaining bytes (NULs allowed) are the clipboard
// text, or, with repeat=N, a unit that the text repeats N times (so a test can
// ask for gigabytes without writing them). busy=N makes the first N opens
// fail, as when another program holds the clipboard for a moment.
// Anything else stops the program with a message on stderr and status 99, so
// that a mistyped fixture cannot pass as a text.
//
// PARVEND_FAKE_LOG names a file that receives one line per platform call, plus
// a "violation: ..." line whenever a call breaks the pairing rules, so the
// tests can compare the whole sequence.

#include "platform/clipboard.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class State { Closed, Open, Locked, Done };

[[noreturn]] void BadScenario(const std::string& why)
{
    std::fprintf(stderr, "clipboard_fake: %s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(99);
}

unsigned long long Count(const std::string& setting, const std::string& value)
{
    char* end = nullptr;
    const unsigned long long n = std::strtoull(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0')
        BadScenario("not a count: " + setting);
    return n;
}

struct Fake {
    std::string mode;
    unsigned long long busy = 0; // opens still to refuse
    std::vector<char> bytes;     // the text plus the terminating NUL
    State state = State::Closed;
    int handle_token = 0;
    std::FILE* log = nullptr;

    Fake()
    {
        if (const char* path = std::getenv("PARVEND_FAKE_LOG"))
            log = std::fopen(path, "w");
        const char* scenario = std::getenv("PARVEND_FAKE_SCENARIO");
        if (!scenario)
            BadScenario("PARVEND_FAKE_SCENARIO is not set");
        std::ifstream in(scenario, std::ios::binary);
        std::string header;
        if (!std::getline(in, header))
            BadScenario(std::string("cannot read the scenario ") + scenario);
        std::istringstream words(header);
        words >> mode;
        if (mode != "open-fails" && mode != "no-text" && mode != "lock-fails" && mode != "text")
            BadScenario("unknown mode: \"" + mode + "\"");
        unsigned long long repeat = 1;
        for (std::string setting; words >> setting;) {
            const size_t eq = setting.find('=');
            const std::string name = setting.substr(0, eq);
            const std::string value = eq == std::string::npos ? "" : setting.substr(eq + 1);
            if (name == "busy")
                busy = Count(setting, value);
            else if (name == "repeat" && mode == "text")
                repeat = Count(setting, value);
            else
                BadScenario("unknown setting for " + mode + ": \"" + setting + "\"");
        }
        const std::string unit((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (mode != "text" && !unit.empty())
            BadScenario("text after a mode without text: " + mode);
        // Sized once, so a large text costs exactly its size: the memory
        // failure test relies on the fake holding no more than that.
        bytes.resize(unit.size() * repeat + 1);
        for (unsigned long long i = 0; i < repeat; ++i)
            std::memcpy(bytes.data() + i * unit.size(), unit.data(), unit.size());
        bytes.back() = '\0';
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
    if (f.busy > 0) {
        --f.busy;
        return 0;
    }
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

// Its block stands for the system's, which is never the driver's to keep.
bool TakeClipboardText(ClipboardText& text, const char* locked)
{
    Fake& f = TheFake();
    f.Require(f.state == State::Locked, "text taken while not locked");
    text = ClipboardText();
    return text.Append(reinterpret_cast<const uint8_t*>(locked), std::strlen(locked));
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

// The scripted clipboard stands for Windows': another program can hold it for
// a moment, so the driver's tries are seen here, and its text and the
// driver's words are in the system's code page.
int ClipboardOpenTries() { return 33; }
bool ClipboardTextIsUtf8() { return false; }

// Logged, not slept: the tests see how often and how long the driver waits.
void Sleep(DWORD milliseconds)
{
    Fake& f = TheFake();
    const std::string line = "Sleep(" + std::to_string(milliseconds) + ")";
    f.Log(line.c_str());
    f.Require(f.state == State::Closed, "sleeping while the clipboard is open");
}

BOOL CloseClipboard()
{
    Fake& f = TheFake();
    f.Log("CloseClipboard");
    f.Require(f.state == State::Open, f.state == State::Locked ? "closed while locked" : "closed while not open");
    f.state = State::Done;
    return 1;
}
