// The authority file read as it was checked: one descriptor, opened without
// blocking so that a FIFO is seen for what it is, looked at, and read from
// with a limit on its size and on the time. A file that says nothing of its
// size (/proc, /sys) or that never ends cannot hold the set-up, and a name
// that points elsewhere between the look and the read changes nothing.

#include "credentials.hpp"

#include "linux/diagnostics.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace linux_clipboard::x11 {

namespace {

// The address families of the authority file's entries.
constexpr uint16_t kFamilyInternet = 0, kFamilyInternet6 = 6, kFamilyLocal = 256, kFamilyWild = 65535;

constexpr char kCookieKind[] = "MIT-MAGIC-COOKIE-1";

// Each entry is a few dozen bytes; a file of a megabyte is not one.
constexpr size_t kAuthorityFileLimit = size_t{1} << 20;

// Who the server is, as the authority file names it: a local one (a Unix
// socket, or the loopback address) by this machine's name, a remote one by
// its address. False for a socket of another kind.
bool ServerAddress(int fd, uint16_t& family, std::string& address)
{
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
        return false;
    family = kFamilyLocal;
    in_addr v4{};
    bool inet = false;
    if (peer.ss_family == AF_INET) {
        v4 = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
        inet = true;
    } else if (peer.ss_family == AF_INET6) {
        const in6_addr& v6 = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
            inet = true;
        } else if (!IN6_IS_ADDR_LOOPBACK(&v6)) {
            family = kFamilyInternet6;
            address.assign(reinterpret_cast<const char*>(v6.s6_addr), sizeof v6.s6_addr);
        }
    } else if (peer.ss_family != AF_UNIX) {
        return false;
    }
    if (inet && v4.s_addr != htonl(INADDR_LOOPBACK)) {
        family = kFamilyInternet;
        address.assign(reinterpret_cast<const char*>(&v4), sizeof v4);
    }
    if (family == kFamilyLocal) {
        char hostname[256];
        if (gethostname(hostname, sizeof hostname) != 0)
            return false;
        hostname[sizeof hostname - 1] = '\0';
        address = hostname;
    }
    return true;
}

// The file's bytes, or why they are not to be used.
struct AuthorityFile {
    std::string path;
    std::string shown; // for the account: by the variable when it is set
    bool exists = false;
    const char* unusable = nullptr;
    std::string bytes;
};

AuthorityFile ReadAuthorityFile(Clock::time_point deadline)
{
    AuthorityFile file;
    const char* named = std::getenv("XAUTHORITY");
    if (named && *named) {
        file.path = named;
        file.shown = "XAUTHORITY=" + file.path;
    } else {
        const char* home = std::getenv("HOME");
        file.path = std::string(home ? home : "") + "/.Xauthority";
        file.shown = file.path;
    }
    const int fd = open(file.path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    file.exists = fd >= 0 || errno != ENOENT;
    if (fd < 0)
        return file; // none to read: no entry either
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        file.unusable = "is not a regular file";
    } else {
        char buffer[16 << 10];
        ssize_t n = 1;
        while (file.bytes.size() <= kAuthorityFileLimit && !Passed(deadline) &&
               (n = read(fd, buffer, sizeof buffer)) > 0)
            file.bytes.append(buffer, static_cast<size_t>(n));
        if (file.bytes.size() > kAuthorityFileLimit)
            file.unusable = "is larger than any authority file";
        else if (n > 0)
            file.unusable = "could not be read in time";
        else if (n < 0)
            file.unusable = "could not be read";
    }
    close(fd);
    return file;
}

// The 16-bit big-endian number at `at`, which the caller knows is there.
uint16_t Big16(const std::string& bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) << 8 | static_cast<uint8_t>(bytes[at + 1]));
}

// One field of an entry: a 16-bit big-endian length, then as many bytes.
bool Field(const std::string& bytes, size_t& at, std::string& field)
{
    if (bytes.size() - at < 2)
        return false;
    const size_t length = Big16(bytes, at);
    at += 2;
    if (bytes.size() - at < length)
        return false;
    field.assign(bytes, at, length);
    at += length;
    return true;
}

} // namespace

// The first entry that matches, as libXau takes it: of this address, or of
// any (FamilyWild); of this display, or of any (no number); of the kind
// asked for. A torn entry at the end ends the search.
Credentials FindCredentials(int fd, int number, Clock::time_point deadline)
{
    Credentials credentials;
    uint16_t family = 0;
    std::string address;
    if (!ServerAddress(fd, family, address))
        return credentials;
    AuthorityFile file = ReadAuthorityFile(deadline);
    credentials.source = file.shown;
    if (file.unusable) {
        Debug("%s %s: it is not read", file.shown.c_str(), file.unusable);
        return credentials;
    }
    const std::string display = std::to_string(number);
    const std::string& bytes = file.bytes;
    for (size_t at = 0; bytes.size() - at >= 2;) {
        const uint16_t entry_family = Big16(bytes, at);
        at += 2;
        std::string entry_address, entry_number, kind, data;
        if (!Field(bytes, at, entry_address) || !Field(bytes, at, entry_number) || !Field(bytes, at, kind) ||
            !Field(bytes, at, data))
            break;
        const bool address_matches =
            entry_family == kFamilyWild || (entry_family == family && entry_address == address);
        if (address_matches && (entry_number.empty() || entry_number == display) && kind == kCookieKind) {
            credentials.found = true;
            credentials.kind = kind;
            credentials.data = data;
            return credentials;
        }
    }
    Debug("no credentials for this display: %s %s; connecting without any",
          file.shown.c_str(),
          file.exists ? "has no entry for it" : "does not exist");
    return credentials;
}

} // namespace linux_clipboard::x11
