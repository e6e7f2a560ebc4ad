// The X connection made in three steps, each with the bound: the socket,
// connected by us as xcb would (the abstract and the file socket of a local
// display, TCP to a named host); the credentials, looked up in XAUTHORITY as
// xcb would; and xcb's set-up on that socket, under a timer that shuts the
// socket down when the bound passes. No thread is started, so none can fail
// to start or outlive its use of the libraries.

#include "connect.hpp"

#include "linux/bound.hpp"
#include "linux/diagnostics.hpp"
#include "linux/sigpipe_held.hpp"
#include "linux/socket_connect.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace linux_clipboard::x11 {

namespace {

// When the server refuses the connection (no or wrong credentials), xcb
// writes the server's reason straight to descriptor 2. parvend reports that
// failure on standard output like every other and keeps standard error for
// its own words, so descriptor 2 points elsewhere while xcb sets up: to
// /dev/null, or, for the account, to a file in memory whose words the
// account then gives.
class StandardErrorSetAside {
public:
    StandardErrorSetAside()
        : saved_(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3))
    {
        if (saved_ < 0)
            return;
        kept_ = Debugging() ? memfd_create("parvend-xcb", MFD_CLOEXEC) : -1;
        const int aside = kept_ >= 0 ? dup(kept_) : open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (aside >= 0) {
            dup2(aside, STDERR_FILENO);
            close(aside);
        }
    }
    ~StandardErrorSetAside()
    {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
        if (kept_ >= 0)
            close(kept_);
    }
    StandardErrorSetAside(const StandardErrorSetAside&) = delete;
    StandardErrorSetAside& operator=(const StandardErrorSetAside&) = delete;

    // What was written meanwhile, its line ends dropped; empty without the
    // account.
    std::string Written() const
    {
        std::string written;
        char buffer[512];
        ssize_t n;
        for (off_t at = 0; kept_ >= 0 && (n = pread(kept_, buffer, sizeof buffer, at)) > 0 && at < 4096; at += n)
            written.append(buffer, static_cast<size_t>(n));
        for (char& c : written)
            if (c == '\n' || c == '\r')
                c = ' ';
        while (!written.empty() && written.back() == ' ')
            written.pop_back();
        return written;
    }

private:
    int saved_;
    int kept_ = -1;
};

// The authority file libXau reads, as it names it, and what a look at it
// without reading it finds. libXau reads the file whole, by name, with no
// bound: a FIFO that nobody writes would hold it for ever, and /dev/zero
// never ends. So it is read only when it is a regular file of a size no
// real one reaches (each entry is a few dozen bytes); it is opened without
// blocking, so that a FIFO is seen for what it is.
struct AuthorityFile {
    std::string path;
    std::string shown; // for the account: by the variable when it is set
    bool exists = false;
    const char* unusable = nullptr; // why it is not to be read, or null
};

constexpr off_t kAuthorityFileLimit = 1 << 20;

AuthorityFile LookAtAuthorityFile()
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
        return file; // none to read: libXau finds no entry either
    struct stat status;
    const bool stated = fstat(fd, &status) == 0;
    close(fd);
    if (!stated || !S_ISREG(status.st_mode))
        file.unusable = "is not a regular file";
    else if (status.st_size > kAuthorityFileLimit)
        file.unusable = "is larger than any authority file";
    return file;
}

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
    const std::string abstract = what + " (abstract)";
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

// DISPLAY given as the path of a socket, where the library reads it as one.
int ConnectPath(const char* path, Clock::time_point deadline, OpenResult& why_not)
{
    sockaddr_un address;
    if (!UnixAddress(path, address))
        return -1;
    const std::string what = std::string("the X server at ") + path;
    return ConnectWithin(reinterpret_cast<const sockaddr*>(&address), sizeof address, what.c_str(), deadline, why_not);
}

// The transport that DISPLAY, [protocol/][host]:display, names, as xcb
// chooses it: TCP for a host other than "unix", unless the protocol is
// "unix", and then with the protocol tcp, inet, inet6 or none; otherwise the
// local sockets, with the protocol unix or none; and for ":display" alone,
// TCP on localhost when both local sockets are missing. What xcb refuses,
// parvend refuses.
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
    // without /tmp/.X11-unix.
    Debug("no local socket for display %d: trying TCP on localhost, as xcb does", number);
    return ConnectTcp("localhost", number, deadline, why_not);
}

struct AuthDeleter {
    void operator()(Xauth* auth) const { XauDisposeAuth(auth); }
};
using Credentials = std::unique_ptr<Xauth, AuthDeleter>;

// The credentials for the server at the other end of `fd`, found in the
// authority file as xcb finds them: a local server (a Unix socket, or the
// loopback address) by this machine's name, a remote one by its address.
// Only MIT-MAGIC-COOKIE-1 is asked for, the kind every current display
// manager and ssh hand out; none found means a connection without any.
Credentials FindCredentials(int fd, int display)
{
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
        return nullptr;
    unsigned short family = FamilyLocal;
    const char* address = nullptr;
    unsigned short length = 0;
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
            family = FamilyInternet6;
            address = reinterpret_cast<const char*>(v6.s6_addr);
            length = sizeof v6.s6_addr;
        }
    } else if (peer.ss_family != AF_UNIX) {
        return nullptr;
    }
    if (inet && v4.s_addr != htonl(INADDR_LOOPBACK)) {
        family = FamilyInternet;
        address = reinterpret_cast<const char*>(&v4);
        length = sizeof v4;
    }
    char hostname[256];
    if (family == FamilyLocal) {
        if (gethostname(hostname, sizeof hostname) != 0)
            return nullptr;
        hostname[sizeof hostname - 1] = '\0';
        address = hostname;
        length = static_cast<unsigned short>(std::strlen(hostname));
    }
    const std::string number = std::to_string(display);
    char kind[] = "MIT-MAGIC-COOKIE-1";
    char* kinds[] = {kind};
    int kind_lengths[] = {static_cast<int>(sizeof kind - 1)};
    return Credentials(XauGetBestAuthByAddr(
        family, length, address, static_cast<unsigned short>(number.size()), number.c_str(), 1, kinds, kind_lengths));
}

// The set-up's one bound. xcb waits for the server's answer in poll with no
// time-out and starts it again after a signal, so the timer's handler shuts
// the socket down: the wait then ends at once, with the connection closed.
// A SIGALRM is not always ours: one the parent left pending, or an interval
// timer it set, which outlives exec. The handler acts only once the deadline
// has passed, and a timer never fires early.
volatile sig_atomic_t g_expired = 0;
int g_setting_up = -1;
timespec g_deadline{};

bool Before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void Expire(int)
{
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) == 0 && Before(now, g_deadline))
        return;
    g_expired = 1;
    shutdown(g_setting_up, SHUT_RDWR);
}

class SetUpTimer {
public:
    SetUpTimer(int fd, Clock::time_point deadline)
    {
        g_expired = 0;
        g_setting_up = fd;
        // The bound's clock is CLOCK_MONOTONIC (steady_clock on Linux), so
        // the deadline itself is the handler's.
        const auto since = deadline.time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        g_deadline = {static_cast<time_t>(seconds.count()),
                      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
        const timespec left = TimeLeft(deadline);
        struct sigaction action {};
        action.sa_handler = Expire;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &saved_action_);
        // A signal the parent blocked or ignored is ours for the moment.
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        pthread_sigmask(SIG_UNBLOCK, &alarm, &saved_mask_);

        itimerspec when{};
        when.it_value = left;
        if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0)
            when.it_value.tv_nsec = 1; // zero would disarm it
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGALRM;
        if (timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0) {
            if (timer_settime(timer_, 0, &when, nullptr) == 0)
                kind_ = Kind::Posix;
            else
                timer_delete(timer_);
        }
        if (kind_ == Kind::Unarmed) {
            // timer_create needs a queued signal of its own, which a limit
            // on pending signals refuses; the process's interval timer
            // needs none. The parent's, if it set one, comes back after.
            Debug("no POSIX timer for the X server's set-up (%s): using the interval timer", std::strerror(errno));
            itimerval interval{};
            interval.it_value = {when.it_value.tv_sec, static_cast<suseconds_t>((when.it_value.tv_nsec + 999) / 1000)};
            if (setitimer(ITIMER_REAL, &interval, &saved_interval_) == 0) {
                kind_ = Kind::Interval;
                armed_at_ = std::chrono::steady_clock::now();
            } else {
                Debug("no timer for the X server's set-up (%s): it is waited for without the bound",
                      std::strerror(errno));
            }
        }
    }

    ~SetUpTimer()
    {
        // Ours is stopped before the parent's action comes back, which it
        // would otherwise meet; the parent's timer comes back last, so that
        // if it fires at once the signal is the parent's to act on, not
        // taken for ours.
        if (kind_ == Kind::Posix)
            timer_delete(timer_);
        if (kind_ == Kind::Interval) {
            const itimerval off{};
            setitimer(ITIMER_REAL, &off, nullptr);
        }
        pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
        sigaction(SIGALRM, &saved_action_, nullptr);
        if (kind_ == Kind::Interval)
            GiveBackParentsTimer();
        g_setting_up = -1;
    }

    bool Expired() const { return g_expired != 0; }

    SetUpTimer(const SetUpTimer&) = delete;
    SetUpTimer& operator=(const SetUpTimer&) = delete;

private:
    // The parent's interval timer ran on while ours stood in for it: it
    // comes back with the time the set-up took taken off, and fires at once
    // if it would have fired meanwhile.
    void GiveBackParentsTimer() const
    {
        using namespace std::chrono;
        itimerval parent = saved_interval_;
        if (timerisset(&parent.it_value)) {
            const auto left = seconds(parent.it_value.tv_sec) + microseconds(parent.it_value.tv_usec) -
                duration_cast<microseconds>(steady_clock::now() - armed_at_);
            const microseconds due = std::max<microseconds>(duration_cast<microseconds>(left), microseconds(1));
            parent.it_value = {static_cast<time_t>(due.count() / 1'000'000),
                               static_cast<suseconds_t>(due.count() % 1'000'000)};
        }
        setitimer(ITIMER_REAL, &parent, nullptr);
    }

    enum class Kind { Unarmed, Posix, Interval };
    struct sigaction saved_action_ {};
    sigset_t saved_mask_{};
    timer_t timer_{};
    itimerval saved_interval_{};
    std::chrono::steady_clock::time_point armed_at_{};
    Kind kind_ = Kind::Unarmed;
};

const char* Why(int error)
{
    switch (error) {
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return "out of memory";
    case XCB_CONN_ERROR:
        return "it refused the connection, or closed it";
    default:
        return "it broke the connection off";
    }
}

} // namespace

xcb_connection_t* ConnectToServer(int& screen_number, OpenResult& why_not)
{
    why_not = OpenResult::Absent;
    if (!LoadX11Libraries())
        return nullptr;
    const char* display = std::getenv("DISPLAY");
    Debug("connecting to the X server at DISPLAY=%s", display ? display : "");
    char* parsed_host = nullptr;
    int number = 0;
    if (!display || !xcb_parse_display(display, &parsed_host, &number, &screen_number)) {
        Debug("DISPLAY cannot be parsed");
        return nullptr;
    }
    const std::unique_ptr<char, decltype(&std::free)> host(parsed_host, &std::free);

    // The library's parser drops the protocol, the part before the last "/".
    const char* slash = std::strrchr(display, '/');
    const std::string protocol = slash ? std::string(display, static_cast<size_t>(slash - display)) : "";

    const Clock::time_point deadline = BoundFromNow();
    const int fd = OpenDisplay(host.get(), slash ? protocol.c_str() : nullptr, number, deadline, why_not);
    if (fd < 0)
        return nullptr;
    const AuthorityFile authority = LookAtAuthorityFile();
    if (authority.unusable)
        Debug("%s %s: it is not read", authority.shown.c_str(), authority.unusable);
    const Credentials credentials = authority.unusable ? nullptr : FindCredentials(fd, number);
    xcb_auth_info_t auth{};
    if (credentials) {
        auth = {credentials->name_length, credentials->name, credentials->data_length, credentials->data};
    } else if (!authority.unusable) {
        Debug("no credentials for this display: %s %s; connecting without any",
              authority.shown.c_str(),
              authority.exists ? "has no entry for it" : "does not exist");
    }

    xcb_connection_t* connection;
    bool expired;
    std::string server_said;
    {
        // The timer first: what it says of itself must reach the account.
        SetUpTimer timer(fd, deadline);
        StandardErrorSetAside aside;
        {
            // A write to a server that hung up is an error xcb reports.
            SigpipeHeld held;
            connection = xcb_connect_to_fd(fd, credentials ? &auth : nullptr); // it owns the descriptor now
        }
        expired = timer.Expired();
        server_said = aside.Written();
    }
    if (expired) {
        Debug("the X server did not answer the connection within %g s", BoundSeconds());
        xcb_disconnect(connection);
        why_not = OpenResult::Unresponsive;
        return nullptr;
    }
    if (const int error = xcb_connection_has_error(connection)) {
        Debug("the X server is there, but %s", Why(error));
        if (error == XCB_CONN_ERROR && credentials)
            Debug("the credentials sent were those of %s", authority.shown.c_str());
        if (!server_said.empty())
            Debug("the X server said: %s", server_said.c_str());
        xcb_disconnect(connection);
        return nullptr;
    }
    return connection;
}

} // namespace linux_clipboard::x11
