// parvend: writes the text on the clipboard to standard output, with each
// CR LF turned into LF.

#include "messages.hpp"
#include "platform/clipboard.hpp"
#include "platform/standard_output.hpp"
#include "text/replace_all.hpp"
#include "write_error.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

// Each message reaches the stream in one write, never through a format: a
// console shows a double-byte character split across two writes as garbage.
// Whether it arrived is not asked, as there is nowhere left to say so.
static void WriteMessage(const char* message) { WriteStandardOutput(message, std::strlen(message)); }

// A failed write means the caller did not get the text, so it must not look
// like success. The text went to standard output, so that is the one stream
// the complaint cannot go to.
static int ReportWriteFailure()
{
    const std::string line = "parvend: failed to write standard output: " + DescribeWriteError() + "\n";
    WriteStandardError(line.data(), line.size());
    return 2;
}

// A clipboard held for a moment by another program is tried again, as often
// as the platform says its clipboard deserves.
constexpr DWORD kOpenPauseMs = 15;

static bool OpenClipboardPatiently()
{
    for (int tries = 1;; ++tries) {
        if (OpenClipboard(nullptr))
            return true;
        if (tries >= ClipboardOpenTries())
            return false;
        Sleep(kOpenPauseMs);
    }
}

int main(int, char**, char**)
{
    ClipboardText text;

    if (!OpenClipboardPatiently()) {
        WriteMessage("failed to OpenClipboard()\n");
        std::exit(1);
    }

    HANDLE data = GetClipboardData(CF_TEXT);
    if (!data) {
        WriteMessage(ClipboardTextIsUtf8() ? kNoTextMessageUtf8 : kNoTextMessageCp932);
        CloseClipboard();
        return -1;
    }

    const char* locked = static_cast<const char*>(GlobalLock(data));
    if (!locked) {
        WriteMessage("failed to GlobalLock()\n");
        CloseClipboard();
        return -1;
    }

    // Where the text must be copied, that copy is the only allocation made
    // here; when it cannot be had the clipboard must still be given back.
    if (!TakeClipboardText(text, locked)) {
        WriteMessage("failed to allocate memory for the clipboard text\n");
        GlobalUnlock(data);
        CloseClipboard();
        return -1;
    }
    GlobalUnlock(data);
    CloseClipboard();

    // The replacement is shorter than the pattern, so this compacts the text
    // in place without allocating.
    text = ReplaceAll(std::move(text), "\r\n", "\n");

    // Written by its length, not printf("%s"): printf's count is an int, so
    // it cannot write a text of 2 GiB or more, and some C libraries' printf
    // hands the stream one byte at a time. The bytes are the same, as the
    // text stops at the first NUL.
    ClearWriteError();
    if (!WriteStandardOutput(text.data(), text.size()) || !FlushStandardOutput())
        return ReportWriteFailure();
    return 0;
}
