// Test helper: prints the version record of an executable, one field a line,
// in UTF-8 with LF line ends.

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

// A length of -1 makes both calls count the terminator, which is cut off at the end: "abc"
// measures 4 and leaves 3 bytes. A failed conversion measures 0 and gives an empty string.
static std::string Utf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size > 0 ? size - 1 : 0));
    return out;
}

int main(int argc, char** argv)
{
    // In text mode the C runtime would turn each LF into CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    if (argc != 2) {
        std::fprintf(stderr, "usage: version_info FILE\n");
        return 2;
    }
    wchar_t path[MAX_PATH];
    // The path arrives in the ANSI code page and must fit in MAX_PATH units, terminator included;
    // otherwise the program ends with 2 and no message.
    if (!MultiByteToWideChar(CP_ACP, 0, argv[1], -1, path, MAX_PATH))
        return 2;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    std::vector<unsigned char> record(size);
    if (!size || !GetFileVersionInfoW(path, 0, size, record.data())) {
        std::fprintf(stderr, "version_info: no version record\n");
        return 1;
    }

    // VerQueryValueW hands out pointers into the record, here and below, so the vector must
    // outlive them and nothing is freed.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
        // Each 32-bit half packs two 16-bit numbers, high word first: 0x00010002 prints as 1,2.
        std::printf("FILEVERSION=%u,%u,%u,%u\n",
                    HIWORD(fixed->dwFileVersionMS),
                    LOWORD(fixed->dwFileVersionMS),
                    HIWORD(fixed->dwFileVersionLS),
                    LOWORD(fixed->dwFileVersionLS));
        std::printf("PRODUCTVERSION=%u,%u,%u,%u\n",
                    HIWORD(fixed->dwProductVersionMS),
                    LOWORD(fixed->dwProductVersionMS),
                    HIWORD(fixed->dwProductVersionLS),
                    LOWORD(fixed->dwProductVersionLS));
        std::printf("FILETYPE=%s\n", fixed->dwFileType == VFT_APP ? "application" : "other");
    }

    struct Translation {
        WORD language;
        WORD code_page;
    }* translations = nullptr;
    // Without this, length could still hold the size of the fixed block from the query above, and
    // the loop would run on a null pointer.
    if (!VerQueryValueW(record.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length))
        length = 0;
    // The length is in bytes and an entry takes 4, so 8 bytes mean two translations.
    for (UINT i = 0; i < length / sizeof(Translation); ++i) {
        const Translation t = translations[i];
        std::printf("Translation=0x%04X,%u\n", t.language, t.code_page);
        const wchar_t* names[] = {L"Comments",
                                  L"CompanyName",
                                  L"FileDescription",
                                  L"FileVersion",
                                  L"InternalName",
                                  L"LegalCopyright",
                                  L"OriginalFilename",
                                  L"ProductName",
                                  L"ProductVersion"};
        for (const wchar_t* name : names) {
            wchar_t query[128];
            // The table's key is both numbers as four hex digits each, though the code page is
            // printed in decimal above: language 0x0409 with code page 1200 gives 040904b0.
            swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", t.language, t.code_page, name);
            wchar_t* value = nullptr;
            UINT chars = 0;
            // A field the table lacks prints no line at all.
            if (VerQueryValueW(record.data(), query, reinterpret_cast<void**>(&value), &chars) && value)
                std::printf("%s=%s\n", Utf8(name).c_str(), Utf8(value).c_str());
        }
    }
    return 0;
}
