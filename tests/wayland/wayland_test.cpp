// The shipped command against a real Wayland compositor (a private headless
// sway per test) and real clipboard owners: wl-copy and our own
// wayland_owner. Also which clipboard the command picks when both a
// compositor and an X server are there.

#include "clipboard_cases.hpp"
#include "latin1_lines.hpp"
#include "listeners.hpp"
#include "no_text_message.hpp"
#include "run_process.hpp"
#include "servers.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

const std::string kParvend = PARVEND_EXE;
const std::string kOwner = WAYLAND_OWNER_EXE;
const std::string kFakeCompositor = FAKE_COMPOSITOR_EXE;

// xclip takes the X11 clipboard with `text`, and holds it once it answers.
void XclipOwns(const std::string& display, const std::string& text, std::vector<int>& owners)
{
    const int owner = XclipOwning(display, text);
    ASSERT_GE(owner, 0) << "xclip did not take the clipboard";
    owners.push_back(owner);
}

class Wayland : public testing::Test {
protected:
    void SetUp() override
    {
        sway_ = StartSway();
        ASSERT_FALSE(sway_.socket.empty()) << "sway did not start (is the Debian package sway installed?)";
    }

    void TearDown() override
    {
        StopOwners();
        StopSway(sway_);
        x_.Stop();
    }

    // wl-copy keeps its text in a copy of its own, in a fresh folder
    // /tmp/wl-copy-buffer-XXXXXX (Debian's wl-copy ignores TMPDIR), which it
    // removes only when it ends by itself: stopped, it leaves the copy, as
    // large as the text. The copy bears the name of the file it was given,
    // which is this test program's own, so its folder is known by it.
    void StopOwners()
    {
        for (int pid : owners_)
            StopProcess(pid);
        owners_.clear();
        for (const std::string& name : copied_) {
            std::error_code ignored;
            for (const std::filesystem::path& folder : WlCopyFoldersHolding(name))
                std::filesystem::remove_all(folder, ignored);
        }
        copied_.clear();
    }

    // The folders of wl-copy's own copies that hold a copy named `name`.
    static std::vector<std::filesystem::path> WlCopyFoldersHolding(const std::string& name)
    {
        std::vector<std::filesystem::path> folders;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/tmp", ignored))
            if (entry.path().filename().string().rfind("wl-copy-buffer-", 0) == 0 &&
                std::filesystem::exists(entry.path() / name, ignored))
                folders.push_back(entry.path());
        return folders;
    }

    // The environment of a Wayland session without X. A wl-copy that keeps
    // its text in a file of TMPDIR keeps it in the session's folder, which
    // goes with the session (for one that does not, see StopOwners).
    ProcessOptions Env() const
    {
        ProcessOptions options = WithEnv(
            {"XDG_RUNTIME_DIR=" + sway_.runtime_dir, "WAYLAND_DISPLAY=" + sway_.socket, "TMPDIR=" + sway_.runtime_dir});
        options.unset_env = {"DISPLAY", "WAYLAND_SOCKET"};
        return options;
    }

    ProcessResult Parvend(const ProcessOptions& options) { return RunProcess({kParvend}, options); }

    // WAYLAND_SOCKET naming `fd`, with or without a WAYLAND_DISPLAY that
    // names the compositor.
    ProcessOptions SocketEnv(const std::string& fd, bool display) const
    {
        ProcessOptions options = WithEnv({"XDG_RUNTIME_DIR=" + sway_.runtime_dir, "WAYLAND_SOCKET=" + fd});
        options.unset_env = {"DISPLAY"};
        if (display)
            options.set_env.push_back("WAYLAND_DISPLAY=" + sway_.socket);
        else
            options.unset_env.push_back("WAYLAND_DISPLAY");
        return options;
    }
    ProcessResult Parvend() { return Parvend(Env()); }

    std::string ReadBack() { return RunProcess({"wl-paste", "-n"}, Env()).out; }

    // wl-copy in the foreground, so that its pid is the owner's; the
    // selection is there once wl-paste can list its types.
    void OwnWithWlCopy(const std::string& text, const std::vector<std::string>& extra = {})
    {
        static int copies = 0;
        copied_.push_back("wl-copy-text-" + std::to_string(getpid()) + "-" + std::to_string(++copies));
        const std::string file = TempPath(copied_.back());
        WriteFile(file, text);
        ProcessOptions options = Env();
        options.stdin_path = file;
        std::vector<std::string> argv{"wl-copy", "--foreground"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        owners_.push_back(StartProcess(argv, options));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (RunProcess({"wl-paste", "--list-types"}, Env()).status != 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "wl-copy did not take the selection";
            std::this_thread::sleep_for(10ms);
        }
    }

    // Our own owner, which says when the selection is its own.
    void Own(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{kOwner};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string said;
        owners_.push_back(StartProcessAndAwaitLine(argv, Env(), said, 10s));
        ASSERT_EQ(said, "ready") << "wayland_owner did not take the selection";
    }

    void StartX()
    {
        if (!PARVEND_TEST_X11)
            GTEST_SKIP() << "Xvfb and xclip are not installed";
        x_ = StartXvfb();
        ASSERT_TRUE(x_.Started()) << x_.why_not;
    }

    // A Wayland owner of "wayland text" and an X11 one of "x11 text"; false
    // when the test cannot go on (no X11 tools, or an owner did not start).
    bool OwnOnBoth()
    {
        StartX();
        if (IsSkipped() || HasFatalFailure())
            return false;
        OwnWithWlCopy("wayland text");
        XclipOwns(x_.display, "x11 text", owners_);
        return !HasFatalFailure();
    }

    // The Wayland session alone, and, where the X11 tools are there, the
    // same with DISPLAY naming an X server whose clipboard holds a text: a
    // failure on the Wayland side must stand, not be passed over for it.
    std::vector<ProcessOptions> WithAndWithoutX11Text()
    {
        std::vector<ProcessOptions> environments{Env()};
        if (!PARVEND_TEST_X11)
            return environments;
        x_ = StartXvfb();
        EXPECT_TRUE(x_.Started()) << x_.why_not;
        XclipOwns(x_.display, "x11 text", owners_);
        environments.push_back(Env());
        environments.back().set_env.push_back("DISPLAY=" + x_.display);
        return environments;
    }

    Compositor sway_;
    XServer x_;
    std::vector<int> owners_;
    std::vector<std::string> copied_; // the names of the files given to wl-copy
};

class WaylandWlCopy : public Wayland, public testing::WithParamInterface<TextCase> {};

// The text arrives exactly, and the selection is left as it was.
TEST_P(WaylandWlCopy, ReadsTextAndLeavesSelectionAlone)
{
    const TextCase& c = GetParam();
    OwnWithWlCopy(c.text, {"--type", "text/plain;charset=utf-8"});

    const ProcessResult result = Parvend();

    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_EQ(Escape(result.out), Escape(c.expected)) << Describe(result);
    EXPECT_TRUE(ReadBack() == c.text) << "the selection changed";
}

INSTANTIATE_TEST_SUITE_P(Owner, WaylandWlCopy, testing::ValuesIn(OutputFormCases()),
                         [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// The pipe is read into the one buffer that the text is held in.
TEST_F(Wayland, WlCopy50MB)
{
    const std::string text = CrLfLines(50'000'000);
    OwnWithWlCopy(text);

    const ProcessResult result = RunProcess(WithRoomForOneCopy(kParvend, PARVEND_SANITIZED), Env());

    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_TRUE(result.out == Unix(text)) << "output differs: " << result.out.size() << " bytes";
    EXPECT_TRUE(ReadBack() == text) << "the selection changed";
}

// As on X11: a text that does not fit is the message for it, never a crash.
TEST_F(Wayland, MemoryShortageIsAMessage)
{
    if (PARVEND_SANITIZED)
        GTEST_SKIP() << "the sanitizers' run-time needs far more address space";
    OwnWithWlCopy(std::string(12'000'000, 'm'));

    const ProcessResult result = RunProcess({"prlimit", "--as=16000000", kParvend}, Env());

    EXPECT_EQ(result.status, 255) << Describe(result);
    EXPECT_EQ(result.out, "failed to allocate memory for the clipboard text\n") << Describe(result);
}

// As on X11: a text that fits reads, with little room beyond it, though
// the pipe never says how long it is.
TEST_F(Wayland, LargeTextFitsInLittleMoreThanItself)
{
    if (PARVEND_SANITIZED)
        GTEST_SKIP() << "the sanitizers' run-time needs far more address space";
    const std::string text(256'000'000, 'f');
    OwnWithWlCopy(text);

    ExpectReadInLittleMoreThanItself(kParvend, Env(), text);
}

// A Latin-1 (STRING) text, turned into UTF-8 a piece at a time as it
// arrives: every piece once, in order, and a shortage said as one.
TEST_F(Wayland, LargeLatin1BecomesUtf8)
{
    const struct {
        size_t size;
        const char* limit;
    } cases[] = {{3 << 20, nullptr}, {12'000'000, "--as=16000000"}};
    for (const auto& c : cases) {
        if (c.limit && PARVEND_SANITIZED)
            continue; // the sanitizers' run-time needs far more address space
        SCOPED_TRACE(c.size);
        Own({"latin1", std::to_string(c.size)});
        std::vector<std::string> argv{kParvend};
        if (c.limit)
            argv.insert(argv.begin(), {"prlimit", c.limit});

        const ProcessResult result = RunProcess(argv, Env());

        EXPECT_EQ(result.status, c.limit ? 255 : 0) << Describe(result);
        const std::string expected =
            c.limit ? "failed to allocate memory for the clipboard text\n" : Unix(Latin1ToUtf8(Latin1Lines(c.size)));
        EXPECT_TRUE(result.out == expected)
            << "got " << result.out.size() << " bytes, expected " << expected.size() << "\n"
            << Describe(result);
        StopOwners();
    }
}

// The harness itself: a wl-copy it stops leaves no copy of its text behind.
TEST_F(Wayland, StoppedWlCopyLeavesNoCopy)
{
    OwnWithWlCopy("text");
    const std::string name = copied_.back();
    if (WlCopyFoldersHolding(name).empty())
        GTEST_SKIP() << "this wl-copy keeps no copy under /tmp";
    StopOwners();
    for (const std::filesystem::path& folder : WlCopyFoldersHolding(name))
        ADD_FAILURE() << folder << " holds " << name;
}

TEST_F(Wayland, NoTextIsTheMessage)
{
    SCOPED_TRACE("no selection yet");
    ProcessResult result = Parvend();
    EXPECT_EQ(result.status, 255) << Describe(result);
    EXPECT_EQ(Escape(result.out), Escape(kNoTextMessageUtf8)) << Describe(result);

    SCOPED_TRACE("cleared");
    OwnWithWlCopy("text");
    ASSERT_EQ(RunProcess({"wl-copy", "--clear"}, Env()).status, 0);
    result = Parvend();
    EXPECT_EQ(result.status, 255) << Describe(result);
    EXPECT_EQ(Escape(result.out), Escape(kNoTextMessageUtf8)) << Describe(result);
}

TEST_F(Wayland, ImageOnlyIsNoText)
{
    OwnWithWlCopy("\x89PNG\r\n", {"--type", "image/png"});

    const ProcessResult result = Parvend();

    EXPECT_EQ(result.status, 255) << Describe(result);
    EXPECT_EQ(Escape(result.out), Escape(kNoTextMessageUtf8)) << Describe(result);
}

struct TypesCase {
    const char* name;
    std::vector<std::string> offered;
    std::string chosen; // empty: none is text
};

void PrintTo(const TypesCase& c, std::ostream* os) { *os << c.name; }

class WaylandTypes : public Wayland, public testing::WithParamInterface<TypesCase> {};

// The owner sends each type's name as its text, so the output says which
// type was asked for. STRING's text has a Latin-1 letter, which must come
// out as UTF-8.
TEST_P(WaylandTypes, AsksForTheBestTextType)
{
    const TypesCase& c = GetParam();
    std::vector<std::string> args{"types"};
    args.insert(args.end(), c.offered.begin(), c.offered.end());
    Own(args);

    ExpectChosen(Parvend(), c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Owner, WaylandTypes,
    testing::Values(
        TypesCase{"Utf8Mime",
                  {"STRING", "TEXT", "text/plain", "UTF8_STRING", "text/plain;charset=utf-8"},
                  "text/plain;charset=utf-8"},
        TypesCase{"Utf8String", {"STRING", "TEXT", "text/plain", "UTF8_STRING", "text/html"}, "UTF8_STRING"},
        TypesCase{"TextPlain", {"STRING", "TEXT", "text/plain"}, "text/plain"},
        TypesCase{"Text", {"STRING", "TEXT", "image/png"}, "TEXT"},
        TypesCase{"String", {"image/png", "STRING"}, "STRING caf\xc3\xa9"},
        // A MIME type is the same whatever the case of its type,
        // subtype and charset, and with spaces around its ";",
        // and it is asked for as the owner spells it.
        TypesCase{"Utf8MimeUpperCase", {"STRING", "text/plain;charset=UTF-8"}, "text/plain;charset=UTF-8"},
        TypesCase{"Utf8MimeSpaced", {"TEXT", "Text/Plain ; Charset=\"utf-8\""}, "Text/Plain ; Charset=\"utf-8\""},
        // A tab is white space there too (RFC 822's linear white space).
        TypesCase{"Utf8MimeTabbed", {"STRING", "text/plain;\tcharset=utf-8"}, "text/plain;\tcharset=utf-8"},
        // US-ASCII is the part of UTF-8 it is, and parameters other than
        // the charset say nothing of the encoding.
        TypesCase{"AsciiMime", {"STRING", "text/plain;charset=us-ascii"}, "text/plain;charset=us-ascii"},
        TypesCase{"AsciiMimeUpperCase", {"STRING", "Text/Plain;Charset=US-ASCII"}, "Text/Plain;Charset=US-ASCII"},
        TypesCase{"FlowedAfterCharset",
                  {"STRING", "text/plain;charset=utf-8;format=flowed"},
                  "text/plain;charset=utf-8;format=flowed"},
        TypesCase{"FlowedBeforeCharset",
                  {"STRING", "text/plain;format=flowed;charset=utf-8"},
                  "text/plain;format=flowed;charset=utf-8"},
        TypesCase{"FlowedWithoutCharset", {"STRING", "text/plain; format=flowed"}, "text/plain; format=flowed"},
        // Text in another encoding is not converted: no text.
        TypesCase{"NoneIsText",
                  {"image/png", "text/html", "text/plain;charset=iso-8859-1", "text/plain;charset=utf-16"},
                  ""}),
    [](const testing::TestParamInfo<TypesCase>& info) { return std::string(info.param.name); });

class WaylandTyped : public Wayland, public testing::WithParamInterface<TypedCase> {};

// wl-copy offers the text in the type it is given, and in the usual text
// types beside it when it takes that type for text; what wl-paste -n prints
// of it is the oracle.
TEST_P(WaylandTyped, ReadsWhatWlPasteReads)
{
    const TypedCase& c = GetParam();
    OwnWithWlCopy(c.text, {"--type", c.type});
    const ProcessResult peer = RunProcess({"wl-paste", "-n"}, Env());
    ASSERT_EQ(peer.status, 0) << Describe(peer);

    const ProcessResult result = Parvend();

    ExpectAsPeer(c, peer, result);
}

INSTANTIATE_TEST_SUITE_P(
    Owner, WaylandTyped,
    testing::Values(TypedCase{"Utf8Mime", "text/plain;charset=utf-8", "typed caf\xc3\xa9\r\n", AsPeer::Same},
                    TypedCase{"Utf8MimeUpperCase", "text/plain;charset=UTF-8", "typed caf\xc3\xa9\r\n", AsPeer::Same},
                    TypedCase{"Utf8MimeSpaced", "Text/Plain; charset=\"utf-8\"", "typed caf\xc3\xa9\r\n", AsPeer::Same},
                    TypedCase{"TextPlain", "text/plain", "typed caf\xc3\xa9\r\n", AsPeer::Same},
                    TypedCase{"Utf8String", "UTF8_STRING", "typed caf\xc3\xa9\r\n", AsPeer::Same},
                    // wl-copy offers these bytes as UTF-8 too, which is what
                    // both read.
                    TypedCase{"String", "STRING", "typed caf\xe9\r\n", AsPeer::Same},
                    TypedCase{"Html", "text/html", "<b>typed</b>\r\n", AsPeer::Same}),
    [](const testing::TestParamInfo<TypedCase>& info) { return std::string(info.param.name); });

class WaylandMisbehaving : public Wayland, public testing::WithParamInterface<const char*> {};

// A silent or stalled owner, one that dies mid-transfer (which closes the
// pipe as a finished one would), and a selection that changes before the
// pipe is closed: never partial text, never a hang.
TEST_P(WaylandMisbehaving, FailsWithinBound)
{
    const std::vector<ProcessOptions> environments = WithAndWithoutX11Text();
    for (const ProcessOptions& options : environments) {
        SCOPED_TRACE(options.set_env.back());
        Own({GetParam()});

        const ProcessResult result = Parvend(options);

        EXPECT_EQ(result.status, 255) << Describe(result);
        EXPECT_EQ(result.out, "failed to GlobalLock()\n") << Describe(result);
        EXPECT_LT(result.elapsed, kGiveUpWithin) << Describe(result);
    }
}

INSTANTIATE_TEST_SUITE_P(Owner, WaylandMisbehaving, testing::Values("silent", "stall", "die", "replaced"));

TEST_F(Wayland, DebugSaysWhyTheTextWasNotRead)
{
    Own({"silent"});
    ExpectDebugExplains({kParvend}, Env(), "the owner sent nothing for " + BoundText() + " after 0 bytes");
}

// A text copied with an X11 tool reaches only the X11 clipboard on most
// Wayland desktops; it is read when the Wayland clipboard has no text, and
// a Wayland text still comes first (ChoosesTheClipboardWhenItRuns).
TEST_F(Wayland, X11TextWhenTheWaylandClipboardHasNone)
{
    StartX();
    if (IsSkipped() || HasFatalFailure())
        return;
    XclipOwns(x_.display, "x11 text", owners_);
    if (HasFatalFailure())
        return;
    ProcessOptions options = Env();
    options.set_env.push_back("DISPLAY=" + x_.display);

    SCOPED_TRACE("no Wayland selection");
    ProcessResult result = Parvend(options);
    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_EQ(result.out, "x11 text") << Describe(result);

    SCOPED_TRACE("a Wayland selection without text");
    OwnWithWlCopy("\x89PNG\r\n", {"--type", "image/png"});
    result = Parvend(options);
    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_EQ(result.out, "x11 text") << Describe(result);
}

TEST_F(Wayland, MissingStandardStreamsChangeNothing)
{
    OwnWithWlCopy("text\r\n");
    ExpectMissingStreamsChangeNothing(kParvend, Env());
}

// Each clipboard's library is loaded when that clipboard is tried. One that
// cannot be loaded, or has not the functions parvend calls, leaves its
// clipboard out as if it were not there; the other is read all the same.
TEST_F(Wayland, MissingLibraryLeavesItsClipboardOut)
{
    if (!OwnOnBoth())
        return;
    struct {
        const char* library;
        bool loads; // a library without the functions; else a file that is no library
        bool wayland;
        int status;
        std::string out;
        std::string reason;
    } const cases[] = {
        {"libwayland-client.so.0",
         false,
         true,
         0,
         "x11 text",
         "libwayland-client.so.0, of the Debian package libwayland-client0, cannot be loaded"},
        {"libwayland-client.so.0", true, true, 0, "x11 text", "libwayland-client.so.0 has no wl_display_connect_to_fd"},
        {"libxcb.so.1", false, true, 0, "wayland text", ""},
        {"libxcb.so.1",
         false,
         false,
         1,
         "failed to OpenClipboard()\n",
         "libxcb.so.1, of the Debian package libxcb1, cannot be loaded"},
        {"libxcb.so.1", true, false, 1, "failed to OpenClipboard()\n", "libxcb.so.1 has no xcb_parse_display"},
        // XFixes is spoken by parvend's own requests: its library is not needed.
        {"libxcb-xfixes.so.0", true, false, 0, "x11 text", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.library) + (c.loads ? " without its functions" : " not a library") +
                     (c.wayland ? ", Wayland and X11" : ", X11 alone"));
        const std::string dir = TempPath("libraries");
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        if (c.loads)
            std::filesystem::copy_file(LIBRARY_STUB, dir + "/" + c.library);
        else
            WriteFile(dir + "/" + c.library, "");
        ProcessOptions options = WithEnv({"DISPLAY=" + x_.display, "LD_LIBRARY_PATH=" + dir});
        options.unset_env = {"WAYLAND_SOCKET"};
        if (c.wayland) {
            options.set_env.push_back("XDG_RUNTIME_DIR=" + sway_.runtime_dir);
            options.set_env.push_back("WAYLAND_DISPLAY=" + sway_.socket);
        } else {
            options.unset_env.push_back("WAYLAND_DISPLAY");
        }
        ExpectDebugExplains({kParvend}, options, c.reason);
        const ProcessResult result = Parvend(options);
        EXPECT_EQ(result.status, c.status) << Describe(result);
        EXPECT_EQ(Escape(result.out), Escape(c.out)) << Describe(result);
    }
}

// WAYLAND_SOCKET names a descriptor the program inherited as its connection.
// One that is a standard stream, not a socket, or not open is no connection:
// the library would take it, fail and close it, and standard output with it.
TEST_F(Wayland, WaylandSocketNeverTakesAStreamOrANonSocket)
{
    OwnWithWlCopy("wayland text");
    const std::string file = TempPath("not-a-socket");
    WriteFile(file, "x");
    for (const char* fd : {"0", "1", "2", "5", "9"}) {
        for (const bool display : {true, false}) {
            SCOPED_TRACE(std::string("WAYLAND_SOCKET=") + fd + (display ? " with" : " without") + " WAYLAND_DISPLAY");
            const ProcessOptions options = SocketEnv(fd, display);
            // Descriptor 5 is a regular file; 9 is not open.
            const ProcessResult result = RunProcess({"sh", "-c", "exec \"$0\" 5<\"$1\"", kParvend, file}, options);

            EXPECT_EQ(result.status, display ? 0 : 1) << Describe(result);
            EXPECT_EQ(result.out, display ? "wayland text" : "failed to OpenClipboard()\n") << Describe(result);
            EXPECT_EQ(result.err, "") << Describe(result);
        }
    }
}

// Nor is a socket that is no connection: a listening or an unconnected one,
// one whose other end has closed, a datagram socket. The descriptors are
// the test's own, inherited.
TEST_F(Wayland, WaylandSocketNeverTakesAStaleSocket)
{
    OwnWithWlCopy("wayland text");
    const std::string path = TempPath("listening");
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    const int unconnected = socket(AF_UNIX, SOCK_STREAM, 0);
    int closed[2], datagram[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, closed), 0);
    close(closed[1]);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, datagram), 0);
    const struct {
        const char* name;
        int fd;
    } cases[] = {
        {"listening", listening}, {"unconnected", unconnected}, {"closed", closed[0]}, {"datagram", datagram[0]}};
    for (const auto& c : cases) {
        for (const bool display : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (display ? " with" : " without") + " WAYLAND_DISPLAY");
            const ProcessOptions options = SocketEnv(std::to_string(c.fd), display);
            const ProcessResult result = Parvend(options);

            EXPECT_EQ(result.status, display ? 0 : 1) << Describe(result);
            EXPECT_EQ(result.out, display ? "wayland text" : "failed to OpenClipboard()\n") << Describe(result);
            EXPECT_LT(result.elapsed, kGiveUpWithin) << Describe(result);
        }
    }
    for (const int fd : {listening, unconnected, closed[0], datagram[0], datagram[1]})
        close(fd);
}

// A connection handed over in WAYLAND_SOCKET is the one used, with or
// without WAYLAND_DISPLAY beside it.
TEST_F(Wayland, WaylandSocketConnectionIsUsed)
{
    OwnWithWlCopy("wayland text");
    const std::string path = sway_.runtime_dir + "/" + sway_.socket;
    for (const bool display : {false, true}) {
        SCOPED_TRACE(display ? "with WAYLAND_DISPLAY" : "without WAYLAND_DISPLAY");
        // Inherited by parvend: not closed on exec.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);

        const ProcessResult result = Parvend(SocketEnv(std::to_string(fd), display));
        close(fd);

        EXPECT_EQ(result.status, 0) << Describe(result);
        EXPECT_EQ(result.out, "wayland text") << Describe(result);
    }
}

// Standard output may itself be a connected socket (a caller's socketpair):
// WAYLAND_SOCKET naming it must not turn the output into the protocol.
TEST_F(Wayland, WaylandSocketNeverTakesStandardOutputThatIsASocket)
{
    OwnWithWlCopy("wayland text");
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const std::string out = std::to_string(pair[1]);

    const ProcessResult result = RunProcess({"sh", "-c", "exec \"$0\" >&" + out, kParvend}, SocketEnv("1", true));
    close(pair[1]);
    std::string written;
    char buffer[4096];
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(pair[0], buffer, sizeof buffer)) > 0;)
        written.append(buffer, static_cast<size_t>(n));
    close(pair[0]);

    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_EQ(Escape(written), "wayland text") << Describe(result);
}

// A socket's address holds 107 bytes of path and its NUL: a WAYLAND_DISPLAY
// path of 107 bytes is reached, one of 108 is refused, not overrun.
TEST_F(Wayland, SocketPathAtTheAddressLimit)
{
    OwnWithWlCopy("wayland text");
    const std::string dir = TempPath("long");
    std::filesystem::create_directories(dir);
    for (const size_t length : {size_t{107}, size_t{108}}) {
        SCOPED_TRACE(std::to_string(length) + " bytes");
        const std::string path = dir + "/" + std::string(length - dir.size() - 1, 'w');
        ASSERT_EQ(path.size(), length);
        ASSERT_EQ(symlink((sway_.runtime_dir + "/" + sway_.socket).c_str(), path.c_str()), 0) << std::strerror(errno);
        ProcessOptions options = Env();
        options.set_env.push_back("WAYLAND_DISPLAY=" + path);

        const ProcessResult result = Parvend(options);

        const bool fits = length < 108;
        EXPECT_EQ(result.status, fits ? 0 : 1) << Describe(result);
        EXPECT_EQ(result.out, fits ? "wayland text" : "failed to OpenClipboard()\n") << Describe(result);
    }
}

// The bound is on silence, not on the whole text: an owner that takes
// longer than the bound in all, but never stops for it, is read whole.
TEST_F(Wayland, SlowOwnerIsReadWhole)
{
    Own({"slow"});

    const ProcessResult result = Parvend();

    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_EQ(result.out, "slow line 0\nslow line 1\nslow line 2\nslow line 3\n") << Describe(result);
}

// A compositor that accepts the connection but does not answer (here:
// stopped) cannot be opened, after one bound and without further tries.
TEST_F(Wayland, FrozenCompositorCannotOpen)
{
    const std::vector<ProcessOptions> environments = WithAndWithoutX11Text();
    OwnWithWlCopy("text");
    ASSERT_EQ(kill(sway_.server_pid, SIGSTOP), 0);

    for (const ProcessOptions& options : environments) {
        SCOPED_TRACE(options.set_env.back());
        const ProcessResult result = Parvend(options);

        EXPECT_EQ(result.status, 1) << Describe(result);
        EXPECT_EQ(result.out, "failed to OpenClipboard()\n") << Describe(result);
        EXPECT_LT(result.elapsed, kGiveUpWithin) << Describe(result);
    }
    kill(sway_.server_pid, SIGCONT);
}

// Which clipboard is read, with a Wayland owner and an X11 owner of
// different texts.
TEST_F(Wayland, ChoosesTheClipboardWhenItRuns)
{
    if (!OwnOnBoth())
        return;

    // A runtime directory whose default socket leads to the compositor: it
    // must not be used when WAYLAND_DISPLAY is unset.
    const std::string default_dir = TempPath("wayland-default");
    std::filesystem::create_directories(default_dir);
    std::filesystem::remove(default_dir + "/wayland-0");
    std::filesystem::create_symlink(sway_.runtime_dir + "/" + sway_.socket, default_dir + "/wayland-0");

    const std::string runtime = "XDG_RUNTIME_DIR=" + sway_.runtime_dir;
    struct {
        const char* name;
        std::vector<std::string> set;
        std::vector<std::string> unset;
        int status;
        std::string out;
    } const cases[] = {
        {"both: Wayland first",
         {runtime, "WAYLAND_DISPLAY=" + sway_.socket, "DISPLAY=" + x_.display},
         {},
         0,
         "wayland text"},
        {"Wayland socket absent: X11",
         {runtime, "WAYLAND_DISPLAY=no-such-socket", "DISPLAY=" + x_.display},
         {},
         0,
         "x11 text"},
        {"only X11", {runtime, "DISPLAY=" + x_.display}, {"WAYLAND_DISPLAY"}, 0, "x11 text"},
        // A relative runtime directory would depend on the working folder:
        // not used, even where it leads to the compositor from here.
        {"XDG_RUNTIME_DIR relative: X11",
         {"XDG_RUNTIME_DIR=" + std::filesystem::relative(sway_.runtime_dir).string(),
          "WAYLAND_DISPLAY=" + sway_.socket,
          "DISPLAY=" + x_.display},
         {},
         0,
         "x11 text"},
        {"neither, default socket there",
         {"XDG_RUNTIME_DIR=" + default_dir},
         {"WAYLAND_DISPLAY", "DISPLAY"},
         1,
         "failed to OpenClipboard()\n"},
        {"Wayland socket absent, no X11",
         {runtime, "WAYLAND_DISPLAY=no-such-socket"},
         {"DISPLAY"},
         1,
         "failed to OpenClipboard()\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessOptions options = WithEnv(c.set);
        options.unset_env = c.unset;
        options.unset_env.push_back("WAYLAND_SOCKET");

        const ProcessResult result = Parvend(options);

        EXPECT_EQ(result.status, c.status) << Describe(result);
        EXPECT_EQ(result.out, c.out) << Describe(result);
    }
}

// Where no compositor can be reached, or the library would complain on
// standard error: the clipboard cannot be opened, said on standard output
// alone, at once.
TEST(WaylandEnvironment, CannotOpenAndStandardErrorStaysEmpty)
{
    const std::string runtime = TempPath("runtime");
    std::filesystem::create_directories(runtime);
    struct {
        const char* name;
        std::vector<std::string> set;
        std::vector<std::string> unset;
    } const cases[] = {
        {"XDG_RUNTIME_DIR unset", {"WAYLAND_DISPLAY=wayland-0"}, {"XDG_RUNTIME_DIR"}},
        {"XDG_RUNTIME_DIR relative", {"WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=relative/dir"}, {}},
        {"WAYLAND_DISPLAY too long", {"WAYLAND_DISPLAY=" + std::string(150, 'w'), "XDG_RUNTIME_DIR=" + runtime}, {}},
        {"no socket there", {"WAYLAND_DISPLAY=/nonexistent/wayland-0"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessOptions options = WithEnv(c.set);
        options.unset_env = c.unset;
        options.unset_env.insert(options.unset_env.end(), {"DISPLAY", "WAYLAND_SOCKET"});

        const ProcessResult result = RunProcess({kParvend}, options);

        EXPECT_EQ(result.status, 1) << Describe(result);
        EXPECT_EQ(result.out, "failed to OpenClipboard()\n") << Describe(result);
        EXPECT_EQ(result.err, "") << Describe(result);
    }
}

// Without a display there is nothing to try again: one open, and the account
// says so once.
TEST(WaylandEnvironment, NoDisplayIsOneTry)
{
    ProcessOptions options;
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
    ExpectDebugExplains({kParvend}, options, "WAYLAND_SOCKET=(unset) WAYLAND_DISPLAY=(unset) DISPLAY=(unset)");

    options.set_env = {"PARVEND_DEBUG=1"};
    const ProcessResult result = RunProcess({kParvend}, options);
    const std::string last = "neither WAYLAND_DISPLAY nor DISPLAY is set";
    size_t opens = 0;
    for (size_t at = result.err.find(last); at != std::string::npos; at = result.err.find(last, at + 1))
        ++opens;
    EXPECT_EQ(opens, 1u) << Describe(result);
    EXPECT_LT(result.elapsed, kGiveUpWithin) << Describe(result);
}

// A compositor that stopped with its backlog full takes no connection; the
// connect itself is bounded.
TEST(WaylandEnvironment, FullBacklogCannotOpen)
{
    const std::string path = TempPath("wayland-full");
    FullBacklog compositor(path);
    ASSERT_TRUE(compositor.Ready()) << "the backlog did not fill";
    ProcessOptions options = WithEnv({"WAYLAND_DISPLAY=" + path});
    options.unset_env = {"DISPLAY", "WAYLAND_SOCKET"};

    const ProcessResult result = RunProcess({kParvend}, options);

    EXPECT_EQ(result.status, 1) << Describe(result);
    EXPECT_EQ(result.out, "failed to OpenClipboard()\n") << Describe(result);
    EXPECT_EQ(result.err, "") << Describe(result);
    EXPECT_LT(result.elapsed, kGiveUpWithin) << Describe(result);
}

// Compositors of our own for what sway cannot show: one without data-control
// (as GNOME's), and the standard ext protocol, alone and beside wlroots'.
class FakeCompositor : public testing::Test {
protected:
    void TearDown() override
    {
        StopProcess(compositor_);
        x_.Stop();
        for (int pid : owners_)
            StopProcess(pid);
        if (!runtime_dir_.empty())
            std::filesystem::remove_all(runtime_dir_);
    }

    // Starts it in a runtime folder of its own, in place of any it started
    // before; the socket's name comes back.
    std::string Start(const std::string& mode)
    {
        StopProcess(compositor_);
        compositor_ = -1;
        if (!runtime_dir_.empty())
            std::filesystem::remove_all(runtime_dir_);
        runtime_dir_ = NewTempDir("fake");
        std::string socket;
        compositor_ = StartProcessAndAwaitLine(
            {kFakeCompositor, mode}, WithEnv({"XDG_RUNTIME_DIR=" + runtime_dir_}), socket, 10s);
        return socket;
    }

    // The environment of a session on it, with an X display or none.
    ProcessOptions Env(const std::string& socket, const std::string& display = "") const
    {
        ProcessOptions options = WithEnv({"XDG_RUNTIME_DIR=" + runtime_dir_, "WAYLAND_DISPLAY=" + socket});
        if (display.empty())
            options.unset_env = {"DISPLAY", "WAYLAND_SOCKET"};
        else
            options.set_env.push_back("DISPLAY=" + display);
        return options;
    }

    ProcessResult Parvend(const std::string& socket, const std::string& display = "")
    {
        return RunProcess({kParvend}, Env(socket, display));
    }

    int compositor_ = -1;
    std::string runtime_dir_;
    XServer x_;
    std::vector<int> owners_;
};

// The clipboard's text, from the right offer of the right manager.
TEST_F(FakeCompositor, ReadsTheClipboardOffer)
{
    const struct {
        const char* mode;
        const char* why;
    } cases[] = {
        {"ext", "the standard protocol"},
        {"both", "the standard protocol preferred to wlroots' one, announced first"},
        // Offers are announced before the events that say what they are: one
        // named as the primary selection first must not take the
        // clipboard's with it.
        {"primary-first", "the clipboard's offer kept through the primary selection's"},
        // A compositor still starting, whose seat comes after the managers,
        // is waited for within the bound.
        {"late-seat", "the seat waited for"},
        // The first seat's clipboard, whatever the second holds.
        {"two-seats", "the first of two seats"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + ": " + c.why);
        const std::string socket = Start(c.mode);
        ASSERT_FALSE(socket.empty()) << "fake_compositor did not start";

        const ProcessResult result = Parvend(socket);

        EXPECT_EQ(result.status, 0) << Describe(result);
        EXPECT_EQ(result.out, "ext text") << Describe(result);
    }
}

// A compositor whose backlog is full for a moment (busy, or just
// resumed) takes the connection once it accepts again, within the bound.
TEST_F(FakeCompositor, BacklogThatClearsIsWaitedFor)
{
    const std::string socket = Start("ext");
    ASSERT_FALSE(socket.empty()) << "fake_compositor did not start";
    ASSERT_EQ(kill(compositor_, SIGSTOP), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%s", runtime_dir_.c_str(), socket.c_str());
    std::vector<int> queued;
    bool full = false;
    while (!full && queued.size() < 4096) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        queued.push_back(fd);
        full = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == EAGAIN;
    }
    ASSERT_TRUE(full) << "the backlog did not fill";
    const int stopped = compositor_;
    std::thread resume([stopped] {
        std::this_thread::sleep_for(300ms);
        kill(stopped, SIGCONT);
    });

    const ProcessResult result = Parvend(socket);
    resume.join();
    for (const int fd : queued)
        close(fd);

    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_EQ(result.out, "ext text") << Describe(result);
}

// A compositor that finishes the data device at once (its seat went away,
// or it will not serve this client), and one that answers with a protocol
// error, which the library reports on standard error and parvend does not:
// there is no clipboard to read, and the account says why.
TEST_F(FakeCompositor, RefusingCompositorCannotOpen)
{
    const struct {
        const char* mode;
        const char* account;
    } cases[] = {{"finished", "took the data-control device away"}, {"error", "no data device for you"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string socket = Start(c.mode);
        ASSERT_FALSE(socket.empty()) << "fake_compositor did not start";

        const ProcessResult result = Parvend(socket);

        EXPECT_EQ(result.status, 1) << Describe(result);
        EXPECT_EQ(result.out, "failed to OpenClipboard()\n") << Describe(result);
        EXPECT_EQ(result.err, "") << Describe(result);
        ExpectDebugExplains({kParvend}, Env(socket), c.account);
    }
}

// Without data-control the X11 clipboard (Xwayland's, on such a desktop)
// is read; without DISPLAY too, the clipboard cannot be opened.
TEST_F(FakeCompositor, NoDataControlFallsBackToX11)
{
    const std::string socket = Start("plain");
    ASSERT_FALSE(socket.empty()) << "fake_compositor did not start";

    ProcessResult result = Parvend(socket);
    EXPECT_EQ(result.status, 1) << Describe(result);
    EXPECT_EQ(result.out, "failed to OpenClipboard()\n") << Describe(result);
    ExpectDebugExplains({kParvend}, Env(socket), "the compositor offers no data-control manager");

    if (!PARVEND_TEST_X11)
        GTEST_SKIP() << "Xvfb and xclip are not installed";
    x_ = StartXvfb();
    ASSERT_TRUE(x_.Started()) << x_.why_not;
    XclipOwns(x_.display, "x11 text", owners_);
    if (HasFatalFailure())
        return;

    result = Parvend(socket, x_.display);
    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_EQ(result.out, "x11 text") << Describe(result);
}

} // namespace
