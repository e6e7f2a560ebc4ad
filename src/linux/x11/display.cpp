// The socket to the X server that DISPLAY names, connected as xcb would
// connect it: the abstract and then the file socket of a local display, TCP
// to a named host, looked up within the bound.

#include "display.hpp"

#include "linux/diagnostics.hpp"
#include "linux/socket_connect.hpp"

#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/un.h>

namespace linux_clipboard::x11 {

namespace {

// A local display: Linux X servers listen on an abstract socket and on a
// file, and xcb tries them in that order.
int ConnectLocal(int display, Clock::time_point deadline, OpenResult& why_not)
{
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(display);
    sockaddr_un address{}; // the path is at most 27 bytes
    address.sun_family = AF_UNIX;
    const std::string what = "the X server at " + path;
    std::memcpy(address.sun_path + 1, path.c_str(), path.size());
    const auto abstract_size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    const std::string abstract = "the X server's socket @" + path + " (one without a file)";
    const int fd =
        ConnectWithin(reinterpret_cast<const sockaddr*>(&address), abstract_size, abstract.c_str(), deadline, why_not);
    if (fd >= 0 || why_not == OpenResult::Unresponsive || !UnixAddress(path, address))
        return fd;
    return ConnectWithin(reinterpret_cast<const sockaddr*>(&address), sizeof address, what.c_str(), deadline, why_not);
}

struct AddressesDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using Addresses = std::unique_ptr<addrinfo, AddressesDeleter>;

// What an asynchronous lookup is handed. The C library's thread writes the
// answer into it whenever the lookup ends, also after it was given up, so a
// lookup given up keeps it for the rest of the run.
struct Lookup {
    std::string host;
    std::string port;
    addrinfo hints{};
    gaicb request{};
};
Lookup* g_given_up = nullptr;

// The addresses of `host`, looked up within the deadline: a name server
// that does not answer would hold getaddrinfo for longer than the bound. A
// numeric address needs no lookup.
Addresses Resolve(const char* host, const std::string& port, bool ipv6_only, Clock::time_point deadline,
                  OpenResult& why_not)
{
    addrinfo numeric{};
    numeric.ai_family = ipv6_only ? AF_INET6 : AF_UNSPEC;
    numeric.ai_socktype = SOCK_STREAM;
    numeric.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, port.c_str(), &numeric, &list) == 0)
        return Addresses(list);
    if (ipv6_only) {
        Debug("%s is not an IPv6 address", host);
        why_not = OpenResult::Absent;
        return nullptr;
    }
    auto lookup = std::make_unique<Lookup>();
    lookup->host = host;
    lookup->port = port;
    lookup->hints = numeric;
    lookup->hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    gaicb& request = lookup->request;
    request.ar_name = lookup->host.c_str();
    request.ar_service = lookup->port.c_str();
    request.ar_request = &lookup->hints;
    const addrinfo& hints = lookup->hints;
    gaicb* requests[] = {&request};
    int status = getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr);
    if (status == 0) {
        for (;;) {
            status = gai_error(&request);
            if (status != EAI_INPROGRESS || Passed(deadline))
                break;
            const timespec left = TimeLeft(deadline);
            gai_suspend(requests, 1, &left);
        }
        if (status == EAI_INPROGRESS && gai_cancel(&request) == EAI_ALLDONE)
            status = gai_error(&request); // it ended just now
        if (status == EAI_INPROGRESS) {
            // The lookup goes on alone and is given up; its answer, if any
            // comes, is not ours to free.
            g_given_up = lookup.release();
            Debug("the name %s was not looked up within %g s", host, BoundSeconds());
            why_not = OpenResult::Unresponsive;
            return nullptr;
        }
    } else {
        // The asynchronous lookup needs a thread of the C library's; where
        // there is none to be had, the plain lookup waits on the resolver's
        // own time-outs.
        Debug("the name %s is looked up without a bound: %s", host, gai_strerror(status));
        status = getaddrinfo(host, port.c_str(), &hints, &request.ar_result);
    }
    if (status != 0) {
        Debug("the name %s cannot be looked up: %s", host, gai_strerror(status));
        why_not = OpenResult::Absent;
        return nullptr;
    }
    return Addresses(request.ar_result);
}

// A host in brackets is an IPv6 address, as xcb takes it.
int ConnectTcp(const char* host, int display, Clock::time_point deadline, OpenResult& why_not)
{
    std::string name = host;
    const bool bracketed = name.size() > 2 && name.front() == '[' && name.back() == ']';
    if (bracketed)
        name = name.substr(1, name.size() - 2);
    const Addresses addresses = Resolve(name.c_str(), std::to_string(6000 + display), bracketed, deadline, why_not);
    const std::string what = std::string("the X server at ") + host + ":" + std::to_string(display);
    for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
        const int fd = ConnectWithin(a->ai_addr, a->ai_addrlen, what.c_str(), deadline, why_not);
        if (fd >= 0) {
            // The X protocol is many small requests, each waited for.
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
        if (why_not == OpenResult::Unresponsive)
            return -1;
    }
    return -1;
}

// localhost by its addresses, IPv6 first as the resolver lists them.
int ConnectLoopback(int display, Clock::time_point deadline, OpenResult& why_not)
{
    int fd = -1;
    for (const char* address : {"[::1]", "127.0.0.1"}) {
        fd = ConnectTcp(address, display, deadline, why_not);
        if (fd >= 0 || why_not == OpenResult::Unresponsive)
            break;
    }
    return fd;
}

// DISPLAY given as the path of a socket, where the library reads it as one.
int ConnectPath(const char* path, Clock::time_point deadline, OpenResult& why_not)
{
    sockaddr_un address;
    if (!UnixAddress(path, address))
        return -1;
    const std::string what = std::string("the X server at ") + path;
    return ConnectWithin(reinterpret_cast<const sockaddr*>(&address), sizeof address, what.c_str(), deadline, why_not);
}

} // namespace

int OpenDisplay(const char* host, const char* protocol, int number, Clock::time_point deadline, OpenResult& why_not)
{
    if (host[0] == '/')
        return ConnectPath(host, deadline, why_not);
    const bool unix_protocol = protocol && std::strcmp(protocol, "unix") == 0;
    if (!unix_protocol && *host && std::strcmp(host, "unix") != 0) {
        if (protocol && std::strcmp(protocol, "tcp") != 0 && std::strcmp(protocol, "inet") != 0 &&
            std::strcmp(protocol, "inet6") != 0) {
            Debug("DISPLAY names the transport %s, which X has not (tcp, inet, inet6 or unix)", protocol);
            return -1;
        }
        return ConnectTcp(host, number, deadline, why_not);
    }
    if (protocol && !unix_protocol) {
        Debug("DISPLAY names the transport %s for a local display, which only unix reaches", protocol);
        return -1;
    }
    const int fd = ConnectLocal(number, deadline, why_not);
    if (fd >= 0 || why_not == OpenResult::Unresponsive || *host || protocol)
        return fd;
    // A server on TCP alone: an X server on Windows under WSL, a container
    // without /tmp/.X11-unix. The loopback addresses need no lookup, and so
    // no resolver thread: with no server at all this is the common way to
    // fail, and it fails at once.
    Debug("no local socket for display %d: trying TCP on localhost, as xcb does", number);
    return ConnectLoopback(number, deadline, why_not);
}

} // namespace linux_clipboard::x11
