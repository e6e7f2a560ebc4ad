#pragma once

// The clipboard and global-memory calls the driver makes, under the names and
// signatures Windows gives them. On Windows this is the system's own API; on
// Linux linux/clipboard.cpp implements the same contract over the Wayland or
// the X11 backend, whichever it finds when parvend runs (the tests link a
// scripted clipboard instead):
//   OpenClipboard(nullptr)      non-zero when the clipboard is open for us;
//   GetClipboardData(CF_TEXT)   a handle to the text, or null when there is none;
//   GlobalLock(handle)          NUL-terminated 8-bit text, or null when it cannot
//                               be reached; valid until GlobalUnlock;
//   GlobalUnlock(handle)        ends that access;
//   CloseClipboard()            gives the clipboard back;
//   Sleep(milliseconds)         waits that long;
//   ClipboardOpenTries()        how many times an open is worth trying: more
//                               than once only where another program can
//                               hold the clipboard for a moment, as on
//                               Windows;
//   ClipboardTextIsUtf8()       whether the text is UTF-8 rather than the
//                               system's 8-bit code page, and so the driver's
//                               own words with it;
//   ClipboardText               the byte string the driver holds the text in,
//                               the platform's own;
//   TakeClipboardText(text, p)  makes the locked text `p`, up to its first
//                               NUL, the driver's `text`: a copy where the
//                               block stays the system's (Windows), the
//                               block itself where it is already the
//                               process's own (Linux). False when there is
//                               no memory for it; nothing is thrown.

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Clipboard managers, clipboard history and remote-desktop sharing open the
// clipboard for a few milliseconds after every change, so a script that runs
// right after a copy can find it held: about half a second of tries.
inline int ClipboardOpenTries() { return 33; }

// CF_TEXT is in the system's ANSI code page.
inline bool ClipboardTextIsUtf8() { return false; }

#else

using BOOL = int;
using UINT = unsigned int;
using DWORD = unsigned long;
using LPVOID = void*;
using HANDLE = void*;
using HGLOBAL = HANDLE;
using HWND = struct ParvendWindow*;

// The standard clipboard format number of 8-bit text.
constexpr UINT CF_TEXT = 1;

BOOL OpenClipboard(HWND owner);
HANDLE GetClipboardData(UINT format);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
BOOL CloseClipboard();
void Sleep(DWORD milliseconds);
int ClipboardOpenTries();
bool ClipboardTextIsUtf8();

#endif

// Each platform's folder says what ClipboardText is (its own
// clipboard_text.hpp, on the platform's include path).
#include "clipboard_text.hpp"

bool TakeClipboardText(ClipboardText& text, const char* locked);
