#include "listeners.hpp"

#include "run_process.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

sockaddr_un UnixAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

} // namespace

FullBacklog::FullBacklog(const std::string& path)
    : path_(path)
{
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(path.c_str());
    const sockaddr_un address = UnixAddress(path);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 0) != 0)
        return;
    chmod(path.c_str(), 0777); // for a compositor test run as another user
    // Queue connections of our own until the next one would wait.
    for (int i = 0; i < 1000 && !ready_; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return;
        queued_.push_back(fd);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ready_ = errno == EAGAIN;
    }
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

OneByteServer::OneByteServer(const std::string& path, char first_byte)
    : first_byte_(first_byte)
    , path_(path)
{
    if (pipe2(wake_, O_CLOEXEC) != 0)
        return;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    unlink(path.c_str());
    const sockaddr_un address = UnixAddress(path);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        if (fd >= 0)
            close(fd);
        return;
    }
    listener_ = fd;
    thread_ = std::thread(&OneByteServer::Serve, this);
}

OneByteServer::~OneByteServer()
{
    if (thread_.joinable()) {
        const char stop = 0;
        if (write(wake_[1], &stop, 1) != 1) {}
        thread_.join();
    }
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0)
            close(fd);
    unlink(path_.c_str());
}

void OneByteServer::Serve()
{
    struct Client {
        int fd;
        bool answered;
    };
    std::vector<Client> clients;
    for (;;) {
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
                client.fd = -1;
            } else if (!client.answered) {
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

HeldDisplay::HeldDisplay()
{
    mkdir("/tmp/.X11-unix", 01777);
    const ProcessResult taken = RunProcess({"sh", PARVEND_OWN_XVFB, "lock", std::to_string(getpid())});
    if (taken.status != 0)
        return;
    number = std::atoi(taken.out.c_str());
    socket_path = "/tmp/.X11-unix/X" + std::to_string(number);
}

HeldDisplay::~HeldDisplay()
{
    if (number >= 0)
        RunProcess({"sh", PARVEND_OWN_XVFB, "release", std::to_string(number), std::to_string(getpid())});
}
