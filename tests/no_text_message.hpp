#pragma once

#include "run_process.hpp"

#include <string>

// What the command writes when the clipboard holds no text: two lines in
// code page 932, each ending in LF. The tests' one copy of its bytes is
// no_text_message.txt, which the Windows tests read too.
inline const std::string kNoTextMessage = ReadFile(PARVEND_NO_TEXT_MESSAGE_FILE);
