#pragma once

#include "run_process.hpp"

#include <string>

// What the command writes when the clipboard holds no text: two lines, each
// ending in LF, in code page 932 where the text is in the system's code page
// (Windows, and the scripted clipboard that stands for it), in UTF-8 on the
// Linux clipboards. The tests' one copy of each is a file of its own, which
// the Windows tests read too.
inline const std::string kNoTextMessage = ReadFile(PARVEND_NO_TEXT_MESSAGE_FILE);
inline const std::string kNoTextMessageUtf8 = ReadFile(PARVEND_NO_TEXT_MESSAGE_UTF8_FILE);
