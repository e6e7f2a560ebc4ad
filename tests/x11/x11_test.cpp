// The shipped command against a real X server (a private Xvfb per test) and
// real clipboard owners: xclip, xsel, and our own misbehaving test_owner.

#include "clipboard_cases.hpp"
#include "listeners.hpp"
#include "no_text_message.hpp"
#include "run_process.hpp"
#include "servers.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

const std::string kParvend = PARVEND_EXE;
const std::string kTestOwner = TEST_OWNER_EXE;
const std::string kSelectionOwner = SELECTION_OWNER_EXE;

// What follows the owner in the helper's line: the root window's size.
std::string ScreenOf(const ProcessResult& said)
{
    const size_t space = said.out.find(' ');
    return space == std::string::npos ? "" : said.out.substr(space + 1, said.out.find('\n') - space - 1);
}

// A private X server on a display it picks itself, for one test.
class X11 : public testing::Test {
protected:
    void SetUp() override
    {
        server_ = StartXvfb();
        ASSERT_TRUE(server_.Started()) << server_.why_not;
        display_ = server_.display;
    }

    void TearDown() override
    {
        for (int pid : owners_)
            StopProcess(pid);
        server_.Stop();
    }

    // An X session: a Wayland compositor around the tests would be chosen first.
    ProcessOptions Env() const
    {
        ProcessOptions options = WithEnv({"DISPLAY=" + display_});
        options.unset_env = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
        return options;
    }

    ProcessResult Parvend(const std::string& stdout_path = "")
    {
        ProcessOptions options = Env();
        options.stdout_path = stdout_path;
        return RunProcess({kParvend}, options);
    }

    // The window that owns CLIPBOARD now, or none; asked by a helper that
    // is ended at the time limit if the server does not answer, and that
    // must have reached the test's own server.
    uint32_t Owner() const
    {
        ProcessOptions options = Env();
        options.timeout = 10s;
        const ProcessResult result = RunProcess({kSelectionOwner}, options);
        EXPECT_EQ(result.status, 0) << "the selection's owner cannot be asked: " << Describe(result);
        EXPECT_TRUE(result.status != 0 || server_.Reached(ScreenOf(result)))
            << "another X server than the test's own answered at " << display_ << ": " << Describe(result);
        return result.status == 0 ? static_cast<uint32_t>(std::strtoul(result.out.c_str(), nullptr, 10)) : XCB_NONE;
    }

    // Starts an owner and waits until it holds the selection.
    void Own(const std::vector<std::string>& argv, const std::string& stdin_path = "")
    {
        const uint32_t before = Owner();
        ProcessOptions options = Env();
        options.stdin_path = stdin_path;
        owners_.push_back(StartProcess(argv, options));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        uint32_t owner = before;
        while ((owner == XCB_NONE || owner == before) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
            owner = Owner();
        }
        ASSERT_TRUE(owner != XCB_NONE && owner != before) << argv[0] << " did not take the clipboard";
    }

    void OwnWithXclip(const std::string& text, const std::vector<std::string>& extra = {})
    {
        const std::string file = TempPath("clipboard");
        WriteFile(file, text);
        std::vector<std::string> argv{"xclip", "-selection", "clipboard", "-i"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(file);
        Own(argv);
    }

    std::string ReadBackWithXclip() { return RunProcess({"xclip", "-selection", "clipboard", "-o"}, Env()).out; }

    std::string display_;
    XServer server_;
    std::vector<int> owners_;
};

class X11Xclip : public X11, public testing::WithParamInterface<TextCase> {};

// The text arrives exactly, and the clipboard is left as it was: same owner,
// same contents.
TEST_P(X11Xclip, ReadsTextAndLeavesClipboardAlone)
{
    const TextCase& c = GetParam();
    OwnWithXclip(c.text);
    const uint32_t owner = Owner();

    const ProcessResult result = Parvend();

    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_EQ(Escape(result.out), Escape(c.expected)) << Describe(result);
    EXPECT_EQ(Owner(), owner);
    EXPECT_TRUE(ReadBackWithXclip() == c.text) << "the clipboard changed";
}

INSTANTIATE_TEST_SUITE_P(Owner, X11Xclip, testing::ValuesIn(OutputFormCases()),
                         [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// xclip hands a text this large over in INCR chunks, each into the one
// buffer that the text is held in.
TEST_F(X11, XclipIncr50MB)
{
    const std::string text = CrLfLines(50'000'000);
    OwnWithXclip(text);

    const ProcessResult result = RunProcess(WithRoomForOneCopy(kParvend, PARVEND_SANITIZED), Env());

    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_TRUE(result.out == Unix(text)) << "output differs: " << result.out.size() << " bytes";
    EXPECT_TRUE(ReadBackWithXclip() == text) << "the clipboard changed";
}

// A large text in one property (no INCR) is read in slices; a slice that
// started at the wrong offset would duplicate or drop bytes.
TEST_F(X11, LargeSinglePropertyReadInSlices)
{
    const std::string text = CrLfLines(10'000'000);
    const std::string file = TempPath("single");
    WriteFile(file, text);
    Own({kTestOwner, "single", file});

    const ProcessResult result = Parvend();

    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_TRUE(result.out == Unix(text)) << "output differs: " << result.out.size() << " bytes";
}

// xsel sends anything large in 4000-byte INCR chunks.
TEST_F(X11, XselOwnerSmallAndIncr)
{
    for (const std::string& text : {"x\r\ny\r\n"s, CrLfLines(3'000'000)}) {
        const std::string file = TempPath("xsel-input");
        WriteFile(file, text);
        Own({"xsel", "-b", "-i"}, file);

        const ProcessResult result = Parvend();

        EXPECT_EQ(result.status, 0) << Describe(result);
        EXPECT_TRUE(result.out == Unix(text)) << Describe(result);
    }
}

// STRING is ISO Latin-1: its upper half comes out as UTF-8.
TEST_F(X11, Latin1StringBecomesUtf8)
{
    OwnWithXclip("caf\xe9 \xa0\xff\r\n", {"-t", "STRING"});

    const ProcessResult result = Parvend();

    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_EQ(Escape(result.out), Escape("caf\xc3\xa9 \xc2\xa0\xc3\xbf\n")) << Describe(result);
}

class X11Typed : public X11, public testing::WithParamInterface<TypedCase> {};

// xclip offers the text in the one type it is given and answers every
// request in it: what xclip -o prints of it is the oracle.
TEST_P(X11Typed, ReadsWhatXclipReads)
{
    const TypedCase& c = GetParam();
    OwnWithXclip(c.text, {"-t", c.type});
    const ProcessResult peer = RunProcess({"xclip", "-selection", "clipboard", "-o"}, Env());
    ASSERT_EQ(peer.status, 0) << Describe(peer);

    const ProcessResult result = Parvend();

    ExpectAsPeer(c, peer, result);
    if (c.relation == AsPeer::NoText)
        return;
    ExpectDebugExplains({kParvend}, Env(), "the owner sent the text as " + c.type);
}

INSTANTIATE_TEST_SUITE_P(
    Owner, X11Typed,
    testing::Values(TypedCase{"Utf8String", "UTF8_STRING", "typed caf\xc3\xa9\r\n", AsPeer::Same},
                    TypedCase{"Utf8Mime", "text/plain;charset=utf-8", "typed caf\xc3\xa9\r\n", AsPeer::Same},
                    TypedCase{"TextPlain", "text/plain", "typed caf\xc3\xa9\r\n", AsPeer::Same},
                    TypedCase{"Text", "TEXT", "typed caf\xc3\xa9\r\n", AsPeer::Same},
                    TypedCase{"String", "STRING", "typed caf\xe9\r\n", AsPeer::FromLatin1},
                    // A MIME type in any spelling, its answer typed as
                    // spelled; US-ASCII is UTF-8's part.
                    TypedCase{"Utf8MimeUpperCase", "text/plain;charset=UTF-8", "typed caf\xc3\xa9\r\n", AsPeer::Same},
                    TypedCase{"TextPlainUpperCase", "TEXT/PLAIN", "typed caf\xc3\xa9\r\n", AsPeer::Same},
                    TypedCase{"Utf8MimeSpaced", "Text/Plain; Charset=utf-8", "typed caf\xc3\xa9\r\n", AsPeer::Same},
                    TypedCase{"AsciiMime", "text/plain;charset=us-ascii", "typed cafe\r\n", AsPeer::Same},
                    TypedCase{"Utf16Mime", "text/plain;charset=utf-16", "typed\r\n", AsPeer::NoText},
                    TypedCase{"CompoundText", "COMPOUND_TEXT", "typed caf\xe9\r\n", AsPeer::NoText},
                    TypedCase{"Html", "text/html", "<b>typed</b>\r\n", AsPeer::NoText}),
    [](const testing::TestParamInfo<TypedCase>& info) { return std::string(info.param.name); });

// An owner that answers only the targets it lists, as Xwayland answers for
// a Wayland program (whose MIME types become targets spelled as it spelled
// them): its text types are found in TARGETS and asked for as listed, the
// best first, and TEXT last, whose answer counts in a type parvend reads.
struct ListedCase {
    const char* name;
    std::vector<std::string> listed;
    std::string chosen; // empty: no text
};
void PrintTo(const ListedCase& c, std::ostream* os) { *os << c.name; }

class X11Listed : public X11, public testing::WithParamInterface<ListedCase> {};

TEST_P(X11Listed, AskedAsListed)
{
    const ListedCase& c = GetParam();
    std::vector<std::string> argv{kTestOwner, "targets"};
    argv.insert(argv.end(), c.listed.begin(), c.listed.end());
    Own(argv);

    ExpectChosen(Parvend(), c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Owner, X11Listed,
    testing::Values(
        ListedCase{"Utf8MimeUpperCase", {"image/png", "text/plain;charset=UTF-8"}, "text/plain;charset=UTF-8"},
        ListedCase{"TextPlainUpperCase", {"TEXT/PLAIN"}, "TEXT/PLAIN"},
        ListedCase{"Utf8MimeSpaced", {"Text/Plain; Charset=utf-8"}, "Text/Plain; Charset=utf-8"},
        ListedCase{"AsciiMime", {"text/plain;charset=US-ASCII"}, "text/plain;charset=US-ASCII"},
        ListedCase{"Utf8BeforePlain", {"TEXT/PLAIN", "Text/Plain;Charset=UTF-8"}, "Text/Plain;Charset=UTF-8"},
        ListedCase{"TextAsUtf8String", {"image/png", "TEXT as UTF8_STRING"}, "TEXT"},
        ListedCase{"TextAsCompoundText", {"TEXT as COMPOUND_TEXT"}, ""},
        ListedCase{"NoneIsText", {"image/png", "text/plain;charset=utf-16", "text/html"}, ""}),
    [](const testing::TestParamInfo<ListedCase>& info) { return std::string(info.param.name); });

TEST_F(X11, NoOwnerIsNoText)
{
    const ProcessResult result = Parvend();

    EXPECT_EQ(result.status, 255) << Describe(result);
    EXPECT_EQ(Escape(result.out), Escape(kNoTextMessageUtf8)) << Describe(result);
}

// No DISPLAY, one that no server holds (held for the test, so that none
// starts there meanwhile), and one that is no display at all; the account
// of the held one asks what the user can check.
TEST_F(X11, NoDisplayCannotOpen)
{
    const HeldDisplay held;
    ASSERT_GE(held.number, 0);
    const std::string nobodys = ":" + std::to_string(held.number);
    for (const std::string& display : {""s, nobodys, "not a display"s}) {
        ProcessOptions options;
        options.unset_env = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
        if (!display.empty())
            options.set_env = {"DISPLAY=" + display};
        else
            options.unset_env.push_back("DISPLAY");
        const ProcessResult result = RunProcess({kParvend}, options);

        EXPECT_EQ(result.status, 1) << Describe(result);
        EXPECT_EQ(result.out, "failed to OpenClipboard()\n") << Describe(result);
        if (display == nobodys)
            ExpectDebugExplains({kParvend},
                                options,
                                "no X server answers at DISPLAY=" + nobodys +
                                    ": is the X server running, and is DISPLAY the display it serves?");
    }
}

// One entry of an authority file: a 16-bit family, then the address, the
// display number, the kind and the data, each with a 16-bit length; all
// big-endian.
std::string AuthEntry(uint16_t family, const std::string& address, const std::string& number, const std::string& kind,
                      const std::string& data)
{
    std::string entry{static_cast<char>(family >> 8), static_cast<char>(family & 0xff)};
    for (const std::string& field : {address, number, kind, data}) {
        entry += static_cast<char>(field.size() >> 8);
        entry += static_cast<char>(field.size() & 0xff);
        entry += field;
    }
    return entry;
}

// A server that wants credentials nobody gave: the clipboard cannot be
// opened, said on standard output alone, however often it is tried.
TEST(X11Refusal, RefusedDisplayCannotOpenAndStderrStaysClean)
{
    constexpr uint16_t kLocal = 256;
    const std::string cookies = TempPath("server-cookies");
    WriteFile(cookies, AuthEntry(kLocal, "parvend-test", "0", "MIT-MAGIC-COOKIE-1", std::string(16, '\x5a')));
    XServer server = StartXvfb({"-auth", cookies});
    ASSERT_TRUE(server.Started()) << server.why_not;

    ProcessOptions options = WithEnv({"DISPLAY=" + server.display, "XAUTHORITY=" + TempPath("no-credentials")});
    options.unset_env = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
    const ProcessResult result = RunProcess({kParvend}, options);

    EXPECT_EQ(result.status, 1) << Describe(result);
    EXPECT_EQ(result.out, "failed to OpenClipboard()\n") << Describe(result);
    EXPECT_EQ(result.err, "") << Describe(result);
    // The account names the file that was read and gives the server's own
    // reason, which xcb would have written on standard error.
    ExpectDebugExplains({kParvend}, options, "XAUTHORITY=" + TempPath("no-credentials") + " does not exist");
    ExpectDebugExplains({kParvend}, options, "the X server said: Authorization required");
}

// xcb, asked on the same server and environment, is the oracle: whether it
// connects (the helper's status 0) says whether parvend must or must not
// (status 1), within the bound. Where it must, it reads `text`, the text of
// an owner on `server`, or with no text there ends with status 255. The
// helper must have reached `server` itself, not another one that answers
// to the same name.
void ExpectConnectsAsXcbDoes(const XServer& server, const std::string& text, const ProcessOptions& options,
                             const std::string& what)
{
    ProcessOptions bounded = options;
    bounded.timeout = 20s;
    const ProcessResult xcb = RunProcess({kSelectionOwner}, bounded);
    const ProcessResult result = RunProcess({kParvend}, bounded);

    const bool xcb_connects = xcb.status == 0;
    if (xcb_connects) {
        EXPECT_TRUE(server.Reached(ScreenOf(xcb))) << what << ": xcb reached another server\n" << Describe(xcb);
    }
    EXPECT_EQ(result.status,
              !xcb_connects      ? 1
                  : text.empty() ? 255
                                 : 0)
        << what << (xcb_connects ? ": xcb connects" : ": xcb does not") << "\n"
        << Describe(result);
    if (!xcb_connects || !text.empty()) {
        EXPECT_EQ(result.out, xcb_connects ? text : "failed to OpenClipboard()\n") << what << "\n" << Describe(result);
    }
    EXPECT_LT(result.elapsed, kGiveUpWithin) << what << "\n" << Describe(result);
}

// DISPLAY's spellings on servers that listen on different sockets: parvend
// reaches a display exactly where xcb does, and refuses what it refuses.
// A server without an abstract name could be shadowed by another server's
// abstract name for the same number, and one on TCP by another's port: the
// test runs in a network of its own, where no other server has either.
TEST(X11Display, SpellingsReachWhatXcbReaches)
{
    std::string why_not;
    const bool private_network = EnterPrivateNetwork(why_not);
    if (!private_network)
        std::printf("left out: the servers without an abstract socket or on TCP, since %s\n", why_not.c_str());
    const struct {
        const char* name;
        std::vector<std::string> listen;
        bool needs_private_network;
    } servers[] = {
        {"abstract and file socket", {}, false},
        {"file socket only", {"-nolisten", "local"}, true},
        {"abstract socket only", {"-nolisten", "unix"}, false},
        {"TCP and local sockets", {"-listen", "tcp"}, true},
        {"TCP only", {"-listen", "tcp", "-nolisten", "unix", "-nolisten", "local"}, true},
    };
    // N stands for the display's number.
    const char* const spellings[] = {
        ":N",
        ":N.0",
        "unix:N",
        "localhost:N",
        "127.0.0.1:N",
        "[::1]:N",
        "::1:N",
        "[127.0.0.1]:N",
        "unix/localhost:N",
        "unix/:N",
        "tcp/localhost:N",
        "tcp/:N",
        "inet/:N",
        "inet6/:N",
        "inet6/[::1]:N",
        "local/:N",
        "host/unix:N",
        "/tmp/.X11-unix/XN",
        "unix:/tmp/.X11-unix/XN",
        ":N.x",
    };
    for (const auto& server : servers) {
        if (server.needs_private_network && !private_network)
            continue;
        XServer x = StartXvfb(server.listen);
        ASSERT_TRUE(x.Started()) << server.name << ": " << x.why_not;
        const std::string number = x.display.substr(1);
        const std::string text = std::string("the text of the server with ") + server.name;
        const int owner = XclipOwning(x.display, text);
        ASSERT_GE(owner, 0) << server.name << ": xclip did not take the clipboard";
        for (const char* spelling : spellings) {
            std::string display = spelling;
            for (size_t at; (at = display.find('N')) != std::string::npos;)
                display.replace(at, 1, number);
            ProcessOptions options = WithEnv({"DISPLAY=" + display});
            options.unset_env = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
            ExpectConnectsAsXcbDoes(x, text, options, std::string(server.name) + ", DISPLAY=" + display);
        }
        StopProcess(owner);
    }
}

// The credentials as xcb finds them, in the forms that display managers,
// ssh and xauth write, over a local socket and over TCP to the loopback.
TEST(X11Credentials, FoundWhereXcbFindsThem)
{
    constexpr uint16_t kLocal = 256, kWild = 65535, kInternet = 0, kInternet6 = 6;
    const std::string cookie(16, '\x5a');
    const std::string wrong(16, '\x33');
    const std::string mit = "MIT-MAGIC-COOKIE-1";
    const std::string server_cookies = TempPath("server-cookies-oracle");
    WriteFile(server_cookies, AuthEntry(kLocal, "parvend-test", "0", mit, cookie));
    XServer x = StartXvfb({"-auth", server_cookies, "-listen", "tcp"});
    ASSERT_TRUE(x.Started()) << x.why_not;
    const std::string number = x.display.substr(1);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const std::string loopback6(15, '\0');
    // A desktop's file, with the entries of other hosts and displays that
    // accumulate in it: a few KiB, all of it read.
    std::string accumulated;
    for (int i = 0; i < 40; ++i)
        accumulated += AuthEntry(kLocal, "elsewhere-" + std::to_string(i), std::to_string(i), mit, wrong);
    accumulated += AuthEntry(kLocal, host, number, mit, cookie);
    const struct {
        const char* name;
        std::string entries;
    } files[] = {
        {"no entry", ""},
        {"this host by name", AuthEntry(kLocal, host, number, mit, cookie)},
        {"any address (FamilyWild)", AuthEntry(kWild, "", number, mit, cookie)},
        {"127.0.0.1 by address", AuthEntry(kInternet, "\x7f\x00\x00\x01"s, number, mit, cookie)},
        {"::1 by address", AuthEntry(kInternet6, loopback6 + "\x01", number, mit, cookie)},
        {"another host's entry first",
         AuthEntry(kLocal, "elsewhere", number, mit, wrong) + AuthEntry(kLocal, host, number, mit, cookie)},
        {"forty other entries first (2.5 KiB)", accumulated},
        {"a wrong cookie", AuthEntry(kLocal, host, number, mit, wrong)},
        {"another display's cookie", AuthEntry(kLocal, host, number + "1", mit, cookie)},
        {"XDM-AUTHORIZATION-1 only", AuthEntry(kLocal, host, number, "XDM-AUTHORIZATION-1", std::string(16, 'x'))},
    };
    for (const auto& file : files) {
        const std::string path = TempPath("client-cookies");
        WriteFile(path, file.entries);
        const std::string displays[] = {
            x.display, "127.0.0.1" + x.display, "localhost" + x.display, "[::1]" + x.display};
        for (const std::string& display : displays) {
            ProcessOptions options = WithEnv({"DISPLAY=" + display, "XAUTHORITY=" + path});
            options.unset_env = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
            ExpectConnectsAsXcbDoes(x, "", options, std::string(file.name) + ", DISPLAY=" + display);
        }
    }
}

// An authority file that is no regular file, larger than any real one, or
// one whose size says nothing (procfs), is not read: libXau (and so xcb)
// would wait on a FIFO for ever and read /dev/zero or /proc/self/pagemap
// without end. The server here needs no credentials.
TEST_F(X11, UnreadableAuthorityFilesAreNotRead)
{
    OwnWithXclip("text\r\n");
    const std::string fifo = TempPath("authority-fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = TempPath("authority-large");
    WriteFile(large, std::string(2 << 20, '\0'));
    for (const std::string& file : {fifo, "/dev/zero"s, large, "/proc/self/pagemap"s}) {
        SCOPED_TRACE(file);
        ProcessOptions options = Env();
        options.set_env.push_back("XAUTHORITY=" + file);
        options.timeout = 20s;

        const ProcessResult result = RunProcess({kParvend}, options);

        EXPECT_EQ(result.status, 0) << Describe(result);
        EXPECT_EQ(result.out, "text\n") << Describe(result);
        EXPECT_LT(result.elapsed, kGiveUpWithin) << Describe(result);
    }
}

// The authority file's name pointing by turns at a real file and at a
// FIFO that nobody writes: what was looked at is what is read, so no run
// waits on the FIFO.
TEST_F(X11, AuthorityFileSwappedForAFifoIsNotWaitedOn)
{
    OwnWithXclip("text\r\n");
    const std::string path = TempPath("authority-flipping"), link = TempPath("authority-link");
    const std::string file = TempPath("authority-file"), fifo = TempPath("authority-fifo-flip");
    WriteFile(file, "");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> flipping{true};
    std::thread flipper([&] {
        for (bool to_fifo = false; flipping; to_fifo = !to_fifo) {
            if (symlink((to_fifo ? fifo : file).c_str(), link.c_str()) == 0)
                rename(link.c_str(), path.c_str());
        }
    });
    ProcessOptions options = Env();
    options.set_env.push_back("XAUTHORITY=" + path);
    options.timeout = 20s;
    for (int run = 0; run < 30; ++run) {
        const ProcessResult result = RunProcess({kParvend}, options);

        EXPECT_EQ(result.status, 0) << "run " << run << ": " << Describe(result);
        EXPECT_EQ(result.out, "text\n") << Describe(result);
        EXPECT_LT(result.elapsed, kGiveUpWithin) << "run " << run << ": " << Describe(result);
    }
    flipping = false;
    flipper.join();
}

TEST_F(X11, WriteFailureWithRealText)
{
    OwnWithXclip("text\r\n");

    const ProcessResult result = Parvend("/dev/full");

    EXPECT_EQ(result.status, 2) << Describe(result);
    EXPECT_EQ(result.err, std::string("parvend: failed to write standard output: ") + std::strerror(ENOSPC) + "\n")
        << Describe(result);
}

// The account names what an owner that gave no text offers instead, and the
// type a text came in when it is not the one asked for.
TEST_F(X11, DebugTellsWhatTheOwnerOffersAndSent)
{
    const struct {
        std::vector<std::string> owner;
        std::string reason;
    } cases[] = {
        // What it offers first, then what it was asked for in vain.
        {{"non-text"},
         "X11: the owner offers TARGETS, image/png; no text\n"
         "parvend: X11: asked for UTF8_STRING, text/plain;charset=utf-8, text/plain, STRING, it gave none\n"},
        {{"non-text"}, "; if it goes away, that is seen at once (XFixes)\n"},
        // No compositor is blamed where there is none.
        {{"targets", "TEXT as COMPOUND_TEXT"},
         "X11: the owner offers TARGETS, TEXT; it lists text but gave none to this reader\n"},
        // An owner that never answers: what it did not do, and the outcome.
        {{"silent"},
         "X11: the owner gave no answer to the request for UTF8_STRING within " + BoundText() +
             ": it is busy or hung\nparvend: the text did not arrive whole"},
        {{"string-typed"}, "X11: the owner sent the text as STRING (ISO Latin-1, turned into UTF-8)"},
        {{"string-typed"}, "X11: 14 bytes of text arrived: 10 as the owner sent them, in ISO Latin-1, 14 in UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner[0]);
        std::vector<std::string> argv{kTestOwner};
        argv.insert(argv.end(), c.owner.begin(), c.owner.end());
        Own(argv);
        ExpectDebugExplains({kParvend}, Env(), c.reason);
    }
}

// Without XFixes, the account says that an owner's going away is seen
// only at the bound.
TEST_F(X11, DebugSaysWithoutXFixesTheBoundWatchesTheOwner)
{
    OwnWithXclip("text\r\n");
    const HeldDisplay display;
    ASSERT_GE(display.number, 0);
    SpoilingProxy proxy(display.socket_path, "/tmp/.X11-unix/X" + display_.substr(1), ProxyFault::HideXFixes);
    ASSERT_TRUE(proxy.Ready());
    ProcessOptions options = WithEnv({"DISPLAY=:" + std::to_string(display.number)});
    options.unset_env = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};

    ExpectDebugExplains({kParvend},
                        options,
                        "the server has no XFixes, so if the owner goes away, that is seen only after " + BoundText());
    EXPECT_TRUE(proxy.Spoiled());
}

// A user's limits on processes and on address space leave the run as it
// is: the connection's bound needs no thread, and a short text little
// memory. The limit on processes binds only a user who is not root, so
// under root the command runs as "nobody", from a folder it can reach.
TEST_F(X11, ProcessAndMemoryLimitsChangeNothing)
{
    if (PARVEND_SANITIZED)
        GTEST_SKIP() << "the sanitizers' run-time needs a thread of its own and far more address space";
    OwnWithXclip("text\r\n");
    std::vector<std::string> as_user;
    std::string parvend = kParvend;
    if (geteuid() == 0) {
        const std::string dir = TempPath("as-nobody");
        namespace fs = std::filesystem;
        const fs::perms reachable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
            fs::perms::others_read | fs::perms::others_exec;
        fs::create_directories(dir);
        fs::permissions(dir, reachable);
        fs::permissions(TempPath(""), reachable);
        fs::copy_file(kParvend, dir + "/parvend", fs::copy_options::overwrite_existing);
        as_user = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        parvend = dir + "/parvend";
    }
    for (const char* limit : {"--nproc=1", "--as=12000000"}) {
        SCOPED_TRACE(limit);
        std::vector<std::string> argv = as_user;
        argv.insert(argv.end(), {"prlimit", limit, parvend});
        const ProcessResult result = RunProcess(argv, Env());

        EXPECT_EQ(result.status, 0) << Describe(result);
        EXPECT_EQ(result.out, "text\n") << Describe(result);
    }
}

// A text that does not fit in the memory parvend may have is the message for
// it and status -1, never a crash; the text is held where it arrives, so it
// runs out while the text arrives. One that fits reads, with little room
// beyond it: its buffer grows in place as its INCR chunks come.
TEST_F(X11, MemoryShortageIsAMessage)
{
    if (PARVEND_SANITIZED)
        GTEST_SKIP() << "the sanitizers' run-time needs far more address space";
    const std::string file = TempPath("twelve-megabytes");
    WriteFile(file, std::string(12'000'000, 'm'));
    Own({kTestOwner, "single", file});
    const ProcessResult result = RunProcess({"prlimit", "--as=16000000", kParvend}, Env());

    EXPECT_EQ(result.status, 255) << Describe(result);
    EXPECT_EQ(result.out, "failed to allocate memory for the clipboard text\n") << Describe(result);
}

TEST_F(X11, LargeTextFitsInLittleMoreThanItself)
{
    if (PARVEND_SANITIZED)
        GTEST_SKIP() << "the sanitizers' run-time needs far more address space";
    const std::string text(256'000'000, 'f');
    OwnWithXclip(text);

    ExpectReadInLittleMoreThanItself(kParvend, Env(), text);
}

TEST_F(X11, MissingStandardStreamsChangeNothing)
{
    OwnWithXclip("text\r\n");
    ExpectMissingStreamsChangeNothing(kParvend, Env());
}

struct OwnerCase {
    const char* mode;
    int status;
    std::string out;
};

void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.mode; }

class X11Misbehaving : public X11, public testing::WithParamInterface<OwnerCase> {};

TEST_P(X11Misbehaving, EndsWithinBound)
{
    const OwnerCase& c = GetParam();
    Own({kTestOwner, c.mode});

    const ProcessResult result = Parvend();

    EXPECT_EQ(result.status, c.status) << Describe(result);
    EXPECT_EQ(Escape(result.out), Escape(c.out)) << Describe(result);
    EXPECT_LT(result.elapsed, kGiveUpWithin) << Describe(result);
}

INSTANTIATE_TEST_SUITE_P(
    Owner, X11Misbehaving,
    testing::Values(OwnerCase{"silent", 255, "failed to GlobalLock()\n"},
                    // The server itself stops answering mid-transfer.
                    OwnerCase{"grab-after-answer", 255, "failed to GlobalLock()\n"},
                    // An owner that waits for its large answer to be
                    // deleted before it gives the next.
                    OwnerCase{"large-non-text", 0, "after the image\n"},
                    // A SelectionNotify for another target is not the
                    // answer, and its property is deleted.
                    OwnerCase{"stray-notify", 0, "right text\n"},
                    OwnerCase{"incr-stall", 255, "failed to GlobalLock()\n"},
                    OwnerCase{"incr-bad-type", 255, "failed to GlobalLock()\n"},
                    OwnerCase{"incr-mixed-type", 255, "failed to GlobalLock()\n"}, OwnerCase{"incr-empty", 0, ""},
                    OwnerCase{"format-16", 255, kNoTextMessageUtf8}, OwnerCase{"format-32", 255, kNoTextMessageUtf8},
                    OwnerCase{"non-text", 255, kNoTextMessageUtf8}, OwnerCase{"text-with-nul", 0, "ab"},
                    OwnerCase{"string-typed", 0, "caf\xc3\xa9 \xc2\x80\xc2\xa0\xc3\xbf\n"}),
    [](const testing::TestParamInfo<OwnerCase>& info) {
        std::string name = info.param.mode;
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

// Owners that keep to the protocol in ways that are easy to mistake for a
// failure: the text must arrive whole.
TEST_F(X11, IncrementalTransfersArriveWhole)
{
    std::string split;
    for (int i = 0; i < 200; ++i)
        split += std::string(4000, static_cast<char>('a' + i % 26));
    struct {
        const char* mode;
        std::string out;
    } const cases[] = {
        // Each chunk in two requests: a second PropertyNotify finds the
        // property already read and deleted, which is not the end.
        {"incr-split", split},
        // 2.8 s in all, but never 2 s without progress.
        {"incr-slow", "slow chunk 0\nslow chunk 1\nslow chunk 2\nslow chunk 3\n"},
        // A new owner mid-transfer is not the death of the one sending.
        {"incr-handover", "chunk 0\nchunk 1\nchunk 2\nchunk 3\n"},
        {"incr-handover-heir-gone", "chunk 0\nchunk 1\nchunk 2\nchunk 3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Own({kTestOwner, c.mode});
        const ProcessResult result = Parvend();

        EXPECT_EQ(result.status, 0) << Describe(result);
        EXPECT_TRUE(result.out == c.out) << "got " << result.out.size() << " bytes, expected " << c.out.size() << "\n"
                                         << Describe(result);
    }
}

// A server that another client holds grabbed accepts the connection and
// never answers it: the clipboard cannot be opened, after one bound (the
// tries for a busy clipboard would each cost it again).
TEST_F(X11, GrabbedServerCannotOpen)
{
    std::string said;
    owners_.push_back(StartProcessAndAwaitLine({kTestOwner, "grab"}, Env(), said, 10s));
    ASSERT_EQ(said, "grabbed");

    const ProcessResult result = Parvend();

    EXPECT_EQ(result.status, 1) << Describe(result);
    EXPECT_EQ(result.out, "failed to OpenClipboard()\n") << Describe(result);
    EXPECT_LT(result.elapsed, kGiveUpWithin) << Describe(result);
}

// An owner that goes away is noticed through XFixes at once, not by the
// time bound, whichever way it goes: its client ends before it answered or
// in the middle of an INCR transfer, or its window is destroyed while its
// client stays.
TEST_F(X11, OwnerGoingAwayNoticedAtOnce)
{
    for (const char* mode : {"die-before-answer", "die-after-first-chunk", "window-gone-after-first-chunk"}) {
        SCOPED_TRACE(mode);
        for (int pid : owners_)
            StopProcess(pid);
        owners_.clear();
        Own({kTestOwner, mode});

        const ProcessResult result = Parvend();

        EXPECT_EQ(result.status, 255) << Describe(result);
        EXPECT_EQ(result.out, "failed to GlobalLock()\n") << Describe(result);
        EXPECT_LT(result.elapsed, kDocumentedBound * 9 / 10) << Describe(result);
    }
}

// A server that stops in the middle of a reply (frozen while it writes a
// large property, an ssh link that stalls), or whose XFixes answer claims
// more than it sends: xcb waits for the rest without a bound of its own.
// The proxy first passes everything, which shows that it works and how
// many bytes a whole run takes; the cut then falls inside the text's reply.
TEST_F(X11, ServerStoppingInsideAReplyEndsWithinBound)
{
    const std::string text(100 << 10, 'x');
    OwnWithXclip(text);
    const std::string server_socket = "/tmp/.X11-unix/X" + display_.substr(1);
    const HeldDisplay display;
    ASSERT_GE(display.number, 0);
    ProcessOptions options = WithEnv({"DISPLAY=:" + std::to_string(display.number)});
    options.unset_env = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
    options.timeout = 20s;
    size_t whole_run = 0;
    {
        SpoilingProxy proxy(display.socket_path, server_socket, ProxyFault::None);
        ASSERT_TRUE(proxy.Ready());
        const ProcessResult result = RunProcess({kParvend}, options);
        ASSERT_EQ(result.status, 0) << Describe(result);
        ASSERT_TRUE(result.out == text) << Describe(result);
        whole_run = proxy.Passed();
    }
    const struct {
        const char* name;
        ProxyFault fault;
        size_t cut_after;
        std::vector<int> statuses;
    } faults[] = {
        {"the text's reply cut in half", ProxyFault::Cut, whole_run - text.size() / 2, {255}},
        {"XFixes' version answer 4 MB longer than it is", ProxyFault::Overstate, 0, {0, 255}},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        SpoilingProxy proxy(display.socket_path, server_socket, fault.fault, fault.cut_after);
        ASSERT_TRUE(proxy.Ready());

        const ProcessResult result = RunProcess({kParvend}, options);

        EXPECT_TRUE(proxy.Spoiled());
        EXPECT_TRUE(std::find(fault.statuses.begin(), fault.statuses.end(), result.status) != fault.statuses.end())
            << Describe(result);
        EXPECT_TRUE(result.status == 0 ? result.out == text : result.out == "failed to GlobalLock()\n")
            << Describe(result);
        EXPECT_LT(result.elapsed, kGiveUpWithin) << Describe(result);
    }
}

// The X server stopped (SIGSTOP, as a debugger or a suspended session
// stops it) at moments spread over a large read: whatever step it stops
// in, parvend ends within the bound, with the whole text or the failure,
// never part of the text.
TEST_F(X11, StoppedServerEndsWithinBound)
{
    const std::string text = CrLfLines(40 << 20);
    const std::string expected = Unix(text);
    for (const auto after : {5ms, 20ms, 50ms, 100ms, 200ms}) {
        SCOPED_TRACE("stopped " + std::to_string(after.count()) + " ms after the start");
        // An xclip whose reader went away in the middle of an INCR
        // transfer serves nobody after it: each moment has an owner of its own.
        for (int pid : owners_)
            StopProcess(pid);
        owners_.clear();
        OwnWithXclip(text);
        ProcessOptions options = Env();
        options.timeout = 20s;
        ProcessResult result;
        std::thread reader([&] { result = RunProcess({kParvend}, options); });
        std::this_thread::sleep_for(after);
        kill(server_.pid, SIGSTOP);
        reader.join();
        kill(server_.pid, SIGCONT);

        const char* failure = result.status == 1 ? "failed to OpenClipboard()\n" : "failed to GlobalLock()\n";
        EXPECT_TRUE(result.status == 0 ? result.out == expected : result.out == failure)
            << "got " << result.out.size() << " bytes\n"
            << Describe(result);
        EXPECT_LT(result.elapsed, after + kGiveUpWithin) << Describe(result);
    }
}

// How a parent may start parvend with the signal that bounds the X
// server's set-up not as parvend would have it: blocked, already pending (a
// SIGALRM that is not the timer's), or with no signal allowed to queue (no
// POSIX timer can be made).
struct AlarmStart {
    const char* name;
    std::vector<std::string> prefix;
    bool blocked;
    bool pending;
};
const AlarmStart kAlarmStarts[] = {
    {"as usual", {}, false, false},
    {"SIGALRM blocked", {}, true, false},
    {"SIGALRM blocked and pending", {}, true, true},
    {"no signal may queue", {"prlimit", "--sigpending=0"}, false, false},
};

ProcessResult RunStarted(const AlarmStart& start, ProcessOptions options)
{
    if (start.blocked)
        options.blocked_signals = {SIGALRM};
    options.signals_pending = start.pending;
    options.timeout = 20s; // a wait without the bound is a hang
    std::vector<std::string> argv = start.prefix;
    argv.push_back(kParvend);
    return RunProcess(argv, options);
}

// A parent that blocked SIGALRM and left a timer running, which fires after
// the set-up while the text still comes: the signal stays pending as the
// parent has it, and does not end parvend ("Alarm clock"), whichever timer
// bounded the set-up.
TEST_F(X11, ParentsTimerAfterTheSetUpChangesNothing)
{
    const std::string text = CrLfLines(24 << 20);
    const std::string expected = Unix(text);
    OwnWithXclip(text);
    for (const AlarmStart& start : {kAlarmStarts[1], kAlarmStarts[3]}) {
        SCOPED_TRACE(start.name);
        ProcessOptions options = Env();
        options.alarm_after = 60ms;
        const ProcessResult result = RunStarted({start.name, start.prefix, true, false}, options);

        EXPECT_EQ(result.status, 0) << Describe(result);
        EXPECT_TRUE(result.out == expected) << "got " << result.out.size() << " bytes\n" << Describe(result);
    }
}

// A parent's interval timer, set to fire during a set-up that takes the
// whole bound (a grabbed server) and with no signal allowed to queue (so
// that parvend's own bound is the interval timer too): it is given back
// with the time spent taken off, and fires when the parent meant it to, at
// the set-up's end, not a set-up's length later.
TEST_F(X11, ParentsIntervalTimerGivenBackOnTime)
{
    std::string said;
    owners_.push_back(StartProcessAndAwaitLine({kTestOwner, "grab"}, Env(), said, 10s));
    ASSERT_EQ(said, "grabbed");
    ProcessOptions options = Env();
    options.alarm_after = kDocumentedBound * 9 / 10;

    const ProcessResult result = RunStarted(kAlarmStarts[3], options);

    EXPECT_EQ(result.signal, SIGALRM) << Describe(result);
    EXPECT_LT(result.elapsed, kDocumentedBound * 7 / 4) << Describe(result);
}

// Servers that take the connection and never finish its set-up: the
// clipboard cannot be opened, after one bound, however parvend was started.
// xcb itself would wait for ever in each of them.
void ExpectCannotOpenWithinBound(const std::string& display, const std::string& account)
{
    ProcessOptions options = WithEnv({"DISPLAY=" + display});
    options.unset_env = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
    for (const AlarmStart& start : kAlarmStarts) {
        SCOPED_TRACE(start.name);
        const ProcessResult result = RunStarted(start, options);

        EXPECT_EQ(result.status, 1) << Describe(result);
        EXPECT_EQ(result.out, "failed to OpenClipboard()\n") << Describe(result);
        EXPECT_EQ(result.err, "") << Describe(result);
        EXPECT_LT(result.elapsed, kGiveUpWithin) << Describe(result);
    }
    // The account says which step the bound ran out in, not that the server
    // refused.
    ProcessOptions debugging = options;
    debugging.set_env.push_back("PARVEND_DEBUG=1");
    const ProcessResult told = RunStarted(kAlarmStarts[0], debugging);
    EXPECT_NE(told.err.find(account), std::string::npos) << Describe(told);
    EXPECT_EQ(told.err.find("the X server is there, but"), std::string::npos) << Describe(told);
}

// Nor does any of those starts keep a server that answers from being read.
TEST_F(X11, AlarmStartsChangeNothing)
{
    OwnWithXclip("text\r\n");
    for (const AlarmStart& start : kAlarmStarts) {
        SCOPED_TRACE(start.name);
        const ProcessResult result = RunStarted(start, Env());

        EXPECT_EQ(result.status, 0) << Describe(result);
        EXPECT_EQ(result.out, "text\n") << Describe(result);
    }
}

TEST(X11SetUp, FullBacklogCannotOpen)
{
    const HeldDisplay display;
    ASSERT_GE(display.number, 0);
    FullBacklog server(display.socket_path);
    ASSERT_TRUE(server.Ready()) << "the backlog did not fill";

    ExpectCannotOpenWithinBound(":" + std::to_string(display.number), "accepted no connection within " + BoundText());
}

// A server whose backlog clears after most of the bound, and that then
// never answers the set-up: the connect and the set-up share one bound,
// however parvend was started (the interval timer, where no signal may
// queue, is armed for what is left of it), so the run ends at about the
// bound, not at the backlog's delay plus a whole bound.
TEST(X11SetUp, ConnectAndSetUpShareOneBound)
{
    const HeldDisplay display;
    ASSERT_GE(display.number, 0);
    ProcessOptions options = WithEnv({"DISPLAY=:" + std::to_string(display.number)});
    options.unset_env = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};
    for (const AlarmStart& start : {kAlarmStarts[0], kAlarmStarts[3]}) {
        SCOPED_TRACE(start.name);
        BacklogThatClears server(display.socket_path, kDocumentedBound * 3 / 4);
        ASSERT_TRUE(server.Full()) << "the backlog did not fill";

        const ProcessResult result = RunStarted(start, options);

        EXPECT_EQ(result.status, 1) << Describe(result);
        EXPECT_EQ(result.out, "failed to OpenClipboard()\n") << Describe(result);
        EXPECT_LT(result.elapsed, kDocumentedBound * 8 / 5) << Describe(result);
    }
}

// The first byte of a set-up answer ("success"), and then nothing.
TEST(X11SetUp, FirstByteThenSilenceCannotOpen)
{
    const HeldDisplay display;
    ASSERT_GE(display.number, 0);
    OneByteServer server(display.socket_path, '\x01');
    ASSERT_TRUE(server.Ready());

    ExpectCannotOpenWithinBound(":" + std::to_string(display.number),
                                "the X server did not answer the connection within " + BoundText());
}

// A display named by host, as a forwarded or remote one is: reached over
// TCP after the name is looked up (a thread of the C library's, which the
// sanitizer build sees too).
TEST(X11Tcp, DisplayByHostNameReadsText)
{
    XServer server = StartXvfb({"-listen", "tcp"});
    ASSERT_TRUE(server.Started()) << server.why_not;
    const int owner = XclipOwning(server.display, "over tcp\r\n");
    ASSERT_GE(owner, 0) << "xclip did not take the clipboard";
    ProcessOptions options = WithEnv({"DISPLAY=localhost" + server.display});
    options.unset_env = {"WAYLAND_DISPLAY", "WAYLAND_SOCKET"};

    const ProcessResult result = RunProcess({kParvend}, options);
    StopProcess(owner);

    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_EQ(result.out, "over tcp\n") << Describe(result);
}

// A grabbed server reached over TCP, as a remote or forwarded display is.
TEST(X11SetUp, GrabbedServerOverTcpCannotOpen)
{
    XServer server = StartXvfb({"-listen", "tcp"});
    ASSERT_TRUE(server.Started()) << server.why_not;
    ProcessOptions local = WithEnv({"DISPLAY=" + server.display});
    std::string said;
    const int grabber = StartProcessAndAwaitLine({kTestOwner, "grab"}, local, said, 10s);
    EXPECT_EQ(said, "grabbed");

    if (said == "grabbed")
        ExpectCannotOpenWithinBound("127.0.0.1" + server.display,
                                    "the X server did not answer the connection within " + BoundText());
    StopProcess(grabber);
}

// The harness itself: a server that ends before it says its display gives
// back the lock taken for it, though its number was never learnt.
TEST(X11Harness, ServerEndingBeforeReadyLeavesNoLock)
{
    int pid = -1;
    {
        XServer server = StartXvfb({"-no-such-option"});
        ASSERT_FALSE(server.Started()) << "Xvfb took an option it has not got";
        pid = server.ended;
    }
    ASSERT_GT(pid, 0) << "Xvfb did not end at once";
    for (const auto& entry : std::filesystem::directory_iterator("/tmp")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".X", 0) != 0 || name.size() < 7 || name.compare(name.size() - 5, 5, "-lock") != 0)
            continue;
        std::string held = ReadFile(entry.path().string());
        held.erase(std::remove(held.begin(), held.end(), ' '), held.end());
        EXPECT_NE(held, std::to_string(pid) + "\n") << name << " still names the server that ended";
    }
}

} // namespace
