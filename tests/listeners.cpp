/*
 * Runs Unix-socket servers that misbehave on purpose: full backlogs, one-byte answers, and an X11
 * proxy that cuts or alters what the server sends. The threaded ones share one pattern: the base
 * constructor opens the wake pipe and the listener, the derived constructor calls Start once its
 * own members are set, and Serve polls until Stop writes to the pipe and joins. Derived
 * destructors must call Stop first, because Serve uses their members. Constructors report failure
 * only through state such as Ready, so a test has to check that before relying on the server.
 */
#include "listeners.hpp"

#include "run_process.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

sockaddr_un UnixAddress(const std::string& path)
{
    sockaddr_un address{};
    // The structure starts zeroed and the copy leaves out the last byte, so sun_path stays
    // NUL-terminated; a path too long for it is cut short.
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// Queues connections of our own at `path` until the next one would wait;
// true once the backlog is full.
bool FillBacklog(const std::string& path, std::vector<int>& queued)
{
    const sockaddr_un address = UnixAddress(path);
    for (int i = 0; i < 1000; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        // Stored before connect, so the caller's destructor also closes the socket whose connect
        // failed.
        queued.push_back(fd);
        // A non-blocking connect to a Unix socket fails with EAGAIN when the listener's queue is
        // full. Other errors, such as a missing socket, count as failure, and the loop's bound
        // keeps a queue that never fills from running on.
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return errno == EAGAIN;
    }
    return false;
}

} // namespace

FullBacklog::FullBacklog(const std::string& path)
    : path_(path)
{
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind fails if the name already exists, so a socket file left by an earlier run has to go
    // first.
    unlink(path.c_str());
    const sockaddr_un address = UnixAddress(path);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 0) != 0)
        return;
    chmod(path.c_str(), 0777); // for a compositor test run as another user
    ready_ = FillBacklog(path, queued_);
}

FullBacklog::~FullBacklog()
{
    for (int fd : queued_)
        close(fd);
    if (listener_ >= 0)
        close(listener_);
    if (!path_.empty())
        unlink(path_.c_str());
}

SocketServer::SocketServer(const std::string& path, int backlog)
    : path_(path)
{
    if (pipe2(wake_, O_CLOEXEC) != 0)
        return;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(path.c_str());
    const sockaddr_un address = UnixAddress(path);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, backlog) != 0) {
        if (fd >= 0)
            close(fd);
        return;
    }
    // Set only after bind and listen have both succeeded, so a non-negative listener_ means
    // clients can connect. Start relies on this and creates no thread otherwise.
    listener_ = fd;
}

// Kept out of the base constructor because the new thread calls the virtual Serve, which needs the
// derived object to exist.
void SocketServer::Start()
{
    if (listener_ >= 0)
        thread_ = std::thread(&SocketServer::Serve, this);
}

void SocketServer::Stop()
{
    // A thread that was never started or is already joined is not joinable, so Stop can be called
    // again without effect. The byte's value is irrelevant: nobody reads it, and the pipe simply
    // stays readable.
    if (thread_.joinable()) {
        const char stop = 0;
        if (write(wake_[1], &stop, 1) != 1) {}
        thread_.join();
    }
}

// The thread must already be joined here: it polls these descriptors, and destroying a joinable
// std::thread terminates the program.
SocketServer::~SocketServer()
{
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0)
            close(fd);
    unlink(path_.c_str());
}

OneByteServer::OneByteServer(const std::string& path, char first_byte)
    : SocketServer(path)
    , first_byte_(first_byte)
{
    Start();
}

void OneByteServer::Serve()
{
    struct Client {
        int fd;
        bool answered;
    };
    std::vector<Client> clients;
    for (;;) {
        // Rebuilt each round: slot 0 is the wake pipe, slot 1 the listener, and client i sits in
        // slot i + 2. New clients are appended only after the loop over the slots, so the two
        // lists stay in step.
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Client& client : clients)
            fds.push_back({client.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        for (size_t i = 2; i < fds.size(); ++i) {
            Client& client = clients[i - 2];
            if (!fds[i].revents || client.fd < 0)
                continue;
            char request[4096];
            const ssize_t n = read(client.fd, request, sizeof request);
            if (n <= 0) {
                close(client.fd);
                // The entry stays so that later indexes do not shift; poll ignores negative
                // descriptors and reports no events for them.
                client.fd = -1;
            } else if (!client.answered) {
                // Marked at the first bytes read, whether or not they form a whole request. Later
                // input is read and dropped, so the client is not blocked writing while it waits
                // for the rest of the answer.
                client.answered = true;
                if (send(client.fd, &first_byte_, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {}
            }
        }
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                clients.push_back({fd, false});
        }
    }
    for (const Client& client : clients)
        if (client.fd >= 0)
            close(client.fd);
}

// What the proxy knows of one connection: enough of the protocol on each
// side to tell its packets apart (little-endian clients only, as every
// client here is).
struct SpoilingProxy::Link {
    int client = -1;
    int server = -1;
    std::string from_client, from_server; // what is not yet a whole packet
    bool client_set_up = false, server_set_up = false;
    // Sixteen bits wide and wrapping, like the sequence number that X replies carry.
    uint16_t sequence = 0;
    std::map<uint16_t, std::pair<uint8_t, uint8_t>> requests; // by sequence: opcode, minor
    std::map<uint16_t, std::string> extension_asked;          // QueryExtension's name
    int xfixes = -1;                                          // its major opcode
    size_t passed = 0;
    bool cut = false;
};

namespace {

uint16_t Read16(const std::string& bytes, size_t at)
{
    // Going through uint8_t prevents sign extension of bytes above 0x7f. Bytes 34 12 (hex) give
    // 0x1234.
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

uint32_t Read32(const std::string& bytes, size_t at)
{
    return Read16(bytes, at) | uint32_t{Read16(bytes, at + 2)} << 16;
}

void Write32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// send may take only part of the data, so this repeats until all of it is gone. MSG_NOSIGNAL turns
// a vanished peer into a false result instead of a SIGPIPE that would end the test program.
bool SendAll(int fd, const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// The length of the whole packet at the start of `bytes`, or 0 while
// it is not known yet.
size_t ClientPacket(const std::string& bytes, bool set_up)
{
    if (!set_up) {
        if (bytes.size() < 12)
            return 0;
        const auto padded = [](size_t n) { return (n + 3) & ~size_t{3}; };
        // The setup request is a 12-byte header, then the authorization name and data, each padded
        // to four bytes. Lengths 18 and 16 give 12 + 20 + 16 = 48.
        return 12 + padded(Read16(bytes, 6)) + padded(Read16(bytes, 8));
    }
    if (bytes.size() < 4)
        return 0;
    // Request lengths count four-byte units, header included, so 5 means 20 bytes. Zero marks the
    // extended form, whose 32-bit length follows in bytes 4 to 7.
    const size_t units = Read16(bytes, 2);
    if (units != 0)
        return 4 * units;
    return bytes.size() < 8 ? 0 : 4 * size_t{Read32(bytes, 4)}; // BIG-REQUESTS
}

size_t ServerPacket(const std::string& bytes, bool set_up)
{
    if (!set_up)
        return bytes.size() < 8 ? 0 : 8 + 4 * size_t{Read16(bytes, 6)};
    if (bytes.size() < 32)
        return 0;
    // The mask drops the bit that marks an event sent by another client. Only replies (1) and
    // generic events (35) extend past 32 bytes: a reply with length 3 takes 32 + 12 = 44.
    const uint8_t type = static_cast<uint8_t>(bytes[0]) & 0x7f;
    return type == 1 || type == 35 ? 32 + 4 * size_t{Read32(bytes, 4)} : 32;
}

} // namespace

SpoilingProxy::SpoilingProxy(const std::string& path, const std::string& server_path, ProxyFault fault,
                             size_t cut_after)
    : SocketServer(path)
    , fault_(fault)
    , cut_after_(fault == ProxyFault::Cut ? cut_after : SIZE_MAX)
    , server_path_(server_path)
{
    Start();
}

void SpoilingProxy::Serve()
{
    std::vector<Link> links;
    for (;;) {
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Link& link : links) {
            fds.push_back({link.client, POLLIN, 0});
            // A cut link's server is no longer polled; its unread bytes would otherwise make poll
            // return at once, over and over.
            fds.push_back({link.cut ? -1 : link.server, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        for (size_t i = 0; i < links.size(); ++i) {
            Link& link = links[i];
            char buffer[65536];
            if (fds[2 + 2 * i].revents && link.client >= 0) {
                const ssize_t n = read(link.client, buffer, sizeof buffer);
                if (n <= 0) {
                    close(link.client);
                    link.client = -1;
                    // Passes the client's end of input on to the server, while the server's side
                    // remains open for reading.
                    shutdown(link.server, SHUT_WR);
                    continue;
                }
                link.from_client.append(buffer, static_cast<size_t>(n));
                for (size_t size;
                     (size = ClientPacket(link.from_client, link.client_set_up)) && size <= link.from_client.size();) {
                    const std::string packet = link.from_client.substr(0, size);
                    link.from_client.erase(0, size);
                    // The setup packet is not a request and gets no number, so the first request
                    // after it is number 1, as the server counts.
                    if (link.client_set_up) {
                        const uint8_t opcode = static_cast<uint8_t>(packet[0]);
                        link.requests[++link.sequence] = {opcode, static_cast<uint8_t>(packet[1])};
                        // The name's length is at byte 4 and its text starts at byte 8. It is kept
                        // by sequence number because the reply does not repeat the name.
                        if (opcode == 98) // QueryExtension
                            link.extension_asked[link.sequence] = packet.substr(8, Read16(packet, 4));
                    }
                    link.client_set_up = true;
                    if (!SendAll(link.server, packet))
                        break;
                }
            }
            if (fds[3 + 2 * i].revents && link.server >= 0 && !link.cut) {
                const ssize_t n = read(link.server, buffer, sizeof buffer);
                if (n <= 0) {
                    shutdown(link.client, SHUT_WR);
                    link.cut = true;
                    continue;
                }
                // These two modes forward raw bytes without splitting packets, so a cut can fall
                // in the middle of one.
                if (fault_ == ProxyFault::Cut || fault_ == ProxyFault::None) {
                    // With a limit of 100, 80 already passed and 50 read, 20 go through and the
                    // link is cut. The inner min keeps the unsigned subtraction from wrapping.
                    // Reaching the limit exactly does not cut yet; the next bytes to arrive do.
                    // The limit applies per connection, while passed_ adds up all of them.
                    const size_t pass =
                        std::min(static_cast<size_t>(n), cut_after_ - std::min(cut_after_, link.passed));
                    link.passed += pass;
                    passed_ += pass;
                    if (pass > 0)
                        SendAll(link.client, std::string(buffer, pass));
                    if (pass < static_cast<size_t>(n)) {
                        link.cut = true;
                        spoiled_ = true;
                    }
                    continue;
                }
                link.from_server.append(buffer, static_cast<size_t>(n));
                for (size_t size;
                     (size = ServerPacket(link.from_server, link.server_set_up)) && size <= link.from_server.size();) {
                    std::string packet = link.from_server.substr(0, size);
                    link.from_server.erase(0, size);
                    if (link.server_set_up && (static_cast<uint8_t>(packet[0]) & 0x7f) == 1) {
                        const uint16_t sequence = Read16(packet, 2);
                        const auto asked = link.extension_asked.find(sequence);
                        // In this reply byte 8 says whether the extension is present and byte 9 is
                        // its major opcode, which the server assigns; Overstate needs it to
                        // recognise later XFixes requests.
                        if (asked != link.extension_asked.end() && asked->second == "XFIXES" && packet[8]) {
                            link.xfixes = static_cast<uint8_t>(packet[9]);
                            if (fault_ == ProxyFault::HideXFixes) {
                                packet[8] = 0; // not present
                                spoiled_ = true;
                            }
                        }
                        const auto request = link.requests.find(sequence);
                        if (fault_ == ProxyFault::Overstate && request != link.requests.end() &&
                            request->second.first == link.xfixes && request->second.second == 0) {
                            // The length is in four-byte units, so adding 2^20 claims 4 MB more.
                            // The packet was already split off by its true length, so the proxy's
                            // own framing is unaffected.
                            Write32(packet, 4, Read32(packet, 4) + (1u << 20));
                            spoiled_ = true;
                        }
                    }
                    link.server_set_up = true;
                    if (!SendAll(link.client, packet))
                        break;
                }
            }
        }
        // Accepted after the links are handled, so a new link has no slot in this round's fds and
        // is first looked at in the next.
        if (fds[1].revents & POLLIN) {
            Link link;
            link.client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            link.server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = UnixAddress(server_path_);
            if (link.client >= 0 && link.server >= 0 &&
                connect(link.server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                links.push_back(std::move(link));
            } else {
                for (int fd : {link.client, link.server})
                    if (fd >= 0)
                        close(fd);
            }
        }
    }
    for (const Link& link : links)
        for (int fd : {link.client, link.server})
            if (fd >= 0)
                close(fd);
}

BacklogThatClears::BacklogThatClears(const std::string& path, std::chrono::milliseconds after)
    : SocketServer(path, 0)
    , after_(after)
{
    if (listener_ < 0)
        return;
    // Filled before the thread starts, so nothing accepts connections while the queue is being
    // filled.
    full_ = FillBacklog(path, queued_);
    Start();
}

BacklogThatClears::~BacklogThatClears()
{
    Stop();
    for (int fd : queued_)
        close(fd);
}

void BacklogThatClears::Serve()
{
    pollfd wake{wake_[0], POLLIN, 0};
    // Serves as a sleep that Stop can interrupt: only a result of 0 means the full delay passed.
    // Otherwise the thread leaves without accepting anything.
    if (poll(&wake, 1, static_cast<int>(after_.count())) != 0)
        return;
    std::vector<int> held;
    for (;;) {
        pollfd fds[] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            // Kept open and unanswered until the stop, starting with the connections that filled
            // the backlog.
            if (fd >= 0)
                held.push_back(fd);
        }
    }
    for (int fd : held)
        close(fd);
}

HeldDisplay::HeldDisplay()
{
    // The result is ignored because the directory may already exist.
    mkdir("/tmp/.X11-unix", 01777);
    const ProcessResult taken = RunProcess({"sh", PARVEND_OWN_XVFB, "lock", std::to_string(getpid())});
    if (taken.status != 0)
        return;
    // The script's output is taken as the display number: "7" gives /tmp/.X11-unix/X7. On failure
    // number stays -1, and the destructor then releases nothing.
    number = std::atoi(taken.out.c_str());
    socket_path = "/tmp/.X11-unix/X" + std::to_string(number);
}

HeldDisplay::~HeldDisplay()
{
    if (number >= 0)
        RunProcess({"sh", PARVEND_OWN_XVFB, "release", std::to_string(number), std::to_string(getpid())});
}
