#pragma once

// What parvend writes when the clipboard holds no text: two lines, each
// ending in LF, saying that there is no valid text data on the clipboard and
// asking for the text data to be copied again. It is written in the encoding
// of the clipboard's own text, so that the user reads it where the text
// would have been read: code page 932 on Windows, as Japanese consoles show
// it; UTF-8 on Linux, whose clipboard text is UTF-8. A test checks that the
// two are the same words.

// In UTF-8, as this file is written.
inline constexpr char kNoTextMessageUtf8[] = u8"クリップボードに有効なテキストデータがありません\n"
                                             u8"テキストデータをコピーし直してください\n";

// In code page 932.
inline constexpr char kNoTextMessageCp932[] = "\x83\x4e\x83\x8a\x83\x62\x83\x76\x83\x7b\x81\x5b\x83\x68\x82\xc9"
                                              "\x97\x4c\x8c\xf8\x82\xc8\x83\x65\x83\x4c\x83\x58\x83\x67\x83\x66"
                                              "\x81\x5b\x83\x5e\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1"
                                              "\x0a"
                                              "\x83\x65\x83\x4c\x83\x58\x83\x67\x83\x66\x81\x5b\x83\x5e\x82\xf0"
                                              "\x83\x52\x83\x73\x81\x5b\x82\xb5\x92\xbc\x82\xb5\x82\xc4\x82\xad"
                                              "\x82\xbe\x82\xb3\x82\xa2\x0a";
