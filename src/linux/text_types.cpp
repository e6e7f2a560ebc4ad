/*
 * Maps the name an owner gives a type to an entry of the caller's table. A name with a slash is
 * parsed and reduced to one of two canonical spellings, other names stay as they are, and one
 * exact comparison then serves both.
 */
#include "text_types.hpp"

#include <cctype>
#include <cstring>

namespace linux_clipboard {

namespace {

std::string Trimmed(const std::string& part)
{
    const size_t first = part.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return part.substr(first, part.find_last_not_of(" \t") - first + 1);
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

const TextType* TextTypeNamed(const char* name, const TextType* types, unsigned count)
{
    std::string meant = name;
    if (std::strchr(name, '/')) {
        const std::string whole = name;
        const size_t end = whole.find(';');
        if (Lower(Trimmed(whole.substr(0, end))) != "text/plain")
            return nullptr;
        std::string charset;
        // Without a semicolon, end is npos, so the loop is skipped and charset stays empty.
        for (size_t start = end; start != std::string::npos;) {
            const size_t next = whole.find(';', start + 1);
            // start sits on a semicolon: in "text/plain;charset=utf-8" it is 10, so the part
            // begins at 11 and runs to the end.
            const std::string part = whole.substr(start + 1, next == std::string::npos ? next : next - start - 1);
            const size_t equals = part.find('=');
            if (equals != std::string::npos && Lower(Trimmed(part.substr(0, equals))) == "charset") {
                charset = Lower(Trimmed(part.substr(equals + 1)));
                if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
                    charset = charset.substr(1, charset.size() - 2);
            }
            start = next;
        }
        if (charset.empty())
            meant = "text/plain";
        else if (charset == "utf-8" || charset == "us-ascii")
            meant = "text/plain;charset=utf-8";
        else
            return nullptr;
    }
    // The result points into the caller's table, which lets Device::OfferType subtract the table's
    // start to get an index.
    for (unsigned i = 0; i < count; ++i)
        if (meant == types[i].name)
            return &types[i];
    return nullptr;
}

} // namespace linux_clipboard
