#pragma once

// What the tests of the real clipboards (X11 and Wayland) share: the texts
// they put on the clipboard, what the command must make of them, and how
// long it may take to give up.

#include "no_text_message.hpp"
#include "run_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

// The bound as the manual page gives it, written here once on its own, so
// that a change of the command's constant cannot widen the tests' limits
// with it (bound_test checks that the two agree).
constexpr std::chrono::milliseconds kDocumentedBound{2000};

// How long the command may take to give up on a misbehaving owner or
// server: the bound plus a generous margin for a loaded machine. This is
// about never hanging, not about speed.
constexpr std::chrono::milliseconds kGiveUpWithin = kDocumentedBound + std::chrono::milliseconds(2500);

// The large texts are read with this much address space and no more: room
// for a 50 MB text once, with the program around it, and not for a second
// copy of it. The sanitizers' run-time needs far more, so they run without.
inline std::vector<std::string> WithRoomForOneCopy(const std::string& parvend, bool sanitized)
{
    if (sanitized)
        return {parvend};
    return {"prlimit", "--as=90000000", parvend};
}

// The address space a text of `size` bytes may be read in: the text once,
// a twentieth more for the room its buffer has beyond it, and 8 MiB for the
// program and its libraries (7 MiB on Debian 12).
constexpr size_t FitsWithin(size_t size) { return size + size / 20 + (size_t{8} << 20); }

// What a run that asked an owner for the best of the types it offers
// wrote: the type chosen (the owner's text is its name), or, with none of
// them text, the no-text message.
inline void ExpectChosen(const ProcessResult& result, const std::string& chosen)
{
    if (chosen.empty()) {
        EXPECT_EQ(result.status, 255) << Describe(result);
        EXPECT_EQ(Escape(result.out), Escape(kNoTextMessageUtf8)) << Describe(result);
    } else {
        EXPECT_EQ(result.status, 0) << Describe(result);
        EXPECT_EQ(result.out, chosen) << Describe(result);
    }
}

// A large text that the owner holds now is read whole in the address space
// FitsWithin gives it.
inline void ExpectReadInLittleMoreThanItself(const std::string& parvend, const ProcessOptions& options,
                                             const std::string& text)
{
    const ProcessResult result =
        RunProcess({"prlimit", "--as=" + std::to_string(FitsWithin(text.size())), parvend}, options);

    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_TRUE(result.out == text) << "got " << result.out.size() << " bytes\n" << Describe(result);
}

// With PARVEND_DEBUG the run says on standard error why it ended as it did,
// and nothing else about it changes; without, or set to 0 or nothing,
// standard error stays empty.
inline void ExpectDebugExplains(const std::vector<std::string>& argv, const ProcessOptions& options,
                                const std::string& reason)
{
    for (const char* off : {"PARVEND_DEBUG=0", "PARVEND_DEBUG="}) {
        ProcessOptions switched_off = options;
        switched_off.set_env.push_back(off);
        const ProcessResult result = RunProcess(argv, switched_off);
        EXPECT_EQ(result.err, "") << off << ": " << Describe(result);
    }
    const ProcessResult quiet = RunProcess(argv, options);
    ProcessOptions debugging = options;
    debugging.set_env.push_back("PARVEND_DEBUG=1");
    const ProcessResult told = RunProcess(argv, debugging);

    EXPECT_EQ(quiet.err, "") << Describe(quiet);
    EXPECT_EQ(told.status, quiet.status) << Describe(told);
    EXPECT_EQ(Escape(told.out), Escape(quiet.out)) << Describe(told);
    EXPECT_NE(told.err.find(reason), std::string::npos) << "no \"" << reason << "\" in " << Describe(told);
}

// The bound as the account tells it.
inline std::string BoundText() { return "2 s"; }

// The text with each CR LF turned into LF, written plainly.
inline std::string Unix(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

// 80-byte lines ending in CR LF, different from each other.
inline std::string CrLfLines(size_t total)
{
    std::string text;
    text.reserve(total + 80);
    for (size_t line = 0; text.size() < total; ++line) {
        for (int c = 0; c < 78; ++c)
            text += static_cast<char>('0' + (line * 7 + c) % 75);
        text += "\r\n";
    }
    return text;
}

// ISO Latin-1 bytes as UTF-8.
inline std::string Latin1ToUtf8(const std::string& latin1)
{
    std::string utf8;
    for (const unsigned char c : latin1) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// A text offered in one type, and what parvend makes of what the peer
// (xclip -o, wl-paste -n) reads from the same owner: the same bytes with CR
// LF turned into LF, the same turned from Latin-1 into UTF-8, or no text
// (a type parvend does not read as text, by design: markup, other
// encodings).
enum class AsPeer { Same, FromLatin1, NoText };
struct TypedCase {
    const char* name;
    std::string type;
    std::string text;
    AsPeer relation;
};
inline void PrintTo(const TypedCase& c, std::ostream* os) { *os << c.name; }

// parvend's `result` beside the peer's reading of the same owner.
inline void ExpectAsPeer(const TypedCase& c, const ProcessResult& peer, const ProcessResult& result)
{
    if (c.relation == AsPeer::NoText) {
        EXPECT_EQ(result.status, 255) << Describe(result);
        EXPECT_EQ(Escape(result.out), Escape(kNoTextMessageUtf8)) << Describe(result);
        return;
    }
    EXPECT_EQ(result.status, 0) << Describe(result);
    const std::string expected = c.relation == AsPeer::FromLatin1 ? Latin1ToUtf8(peer.out) : peer.out;
    EXPECT_EQ(Escape(result.out), Escape(Unix(expected))) << Describe(result);
}

struct TextCase {
    const char* name;
    std::string text;
    std::string expected;
};

inline void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Standard streams the command may start without, and what it must still
// do: with standard error closed or a pipe nobody reads, the account of
// PARVEND_DEBUG must not change the outcome (nor go into the protocol, as a
// socket of ours taking descriptor 2 would); with standard output closed,
// the write fails as ever. `session` reaches a clipboard holding "text\r\n".
inline void ExpectMissingStreamsChangeNothing(const std::string& exe, const ProcessOptions& session)
{
    const struct {
        const char* name;
        std::vector<int> closed;
        bool stderr_reader_gone;
        bool text_written; // else status 2
    } cases[] = {
        {"stderr closed", {2}, false, true},
        {"stderr reader gone", {}, true, true},
        {"stdin closed", {0}, false, true},
        {"stdin and stderr closed", {0, 2}, false, true},
        {"stdout closed", {1}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessOptions options = session;
        options.set_env.push_back("PARVEND_DEBUG=1");
        options.closed_fds = c.closed;
        options.stderr_reader_gone = c.stderr_reader_gone;
        const ProcessResult result = RunProcess({exe}, options);

        EXPECT_EQ(result.status, c.text_written ? 0 : 2) << Describe(result);
        EXPECT_EQ(result.out, c.text_written ? "text\n" : "") << Describe(result);
        EXPECT_LT(result.elapsed, kGiveUpWithin) << Describe(result);
    }
}

// The forms of output that matter, each through a real clipboard.
inline std::vector<TextCase> OutputFormCases()
{
    return {
        {"CrLf", "a\r\nb\r\n", "a\nb\n"},
        {"LoneCrAndLf", "a\nb\rc\r\r\n", "a\nb\rc\r\n"},
        {"Percent", "%d %s %n\r\n", "%d %s %n\n"},
        {"HighBytes", "\xe3\x81\x82\x80\xff\r\n\xfe", "\xe3\x81\x82\x80\xff\n\xfe"},
        {"Japanese", "日本語のテキスト\r\n二行目", "日本語のテキスト\n二行目"},
        {"Empty", "", ""},
    };
}
