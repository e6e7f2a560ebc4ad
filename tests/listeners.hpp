#pragma once

// Servers that never serve, for the tests of the command's bounds: each
// listens on a socket of its own and answers a connection badly or not at
// all, until it is destroyed.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// A Unix socket at `path` that listens with its backlog full: a new
// connection is neither accepted nor queued.
class FullBacklog {
public:
    explicit FullBacklog(const std::string& path);
    ~FullBacklog();
    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;

    bool Ready() const { return ready_; }

private:
    int listener_ = -1;
    std::vector<int> queued_;
    bool ready_ = false;
    std::string path_;
};

// A Unix socket server that accepts, reads what comes, sends the first
// byte of an answer and then nothing more, holding the connection open.
class OneByteServer {
public:
    OneByteServer(const std::string& path, char first_byte);
    ~OneByteServer();
    OneByteServer(const OneByteServer&) = delete;
    OneByteServer& operator=(const OneByteServer&) = delete;

    bool Ready() const { return listener_ >= 0; }

private:
    void Serve();

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    char first_byte_;
    std::string path_;
    std::thread thread_;
};

// A free X display number, with /tmp/.X11-unix there; its socket's path in
// `socket_path`.
int FreeDisplayNumber(std::string& socket_path);
