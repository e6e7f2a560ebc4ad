/*
 * Brings differently spelled MIME types to one form, so that plain string comparison can match
 * them. The name is cut at each semicolon; the first part is lowercased whole, and each later one
 * is split at its first equals sign and rebuilt without spaces or quotes.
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
    // tolower is undefined for negative values other than EOF, hence the unsigned cast.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string CanonicalMimeType(const char* name)
{
    if (!std::strchr(name, '/'))
        return name;
    const std::string whole = name;
    std::string canonical;
    size_t start = 0;
    for (bool first = true;; first = false) {
        const size_t semicolon = whole.find(';', start);
        std::string part =
            Trimmed(whole.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start));
        if (first) {
            canonical = Lower(part);
        } else {
            const size_t equals = part.find('=');
            std::string key = Lower(Trimmed(part.substr(0, equals)));
            std::string value = equals == std::string::npos ? "" : Trimmed(part.substr(equals + 1));
            // The size check keeps a lone quote mark from counting as both ends. Charset="UTF-8"
            // becomes charset=utf-8; other parameters' values keep their case.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            if (key == "charset")
                value = Lower(value);
            canonical += ";" + key + (equals == std::string::npos ? "" : "=" + value);
        }
        if (semicolon == std::string::npos)
            return canonical;
        start = semicolon + 1;
    }
}

} // namespace linux_clipboard
