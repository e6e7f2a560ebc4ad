#pragma once

// Servers that never serve, for the tests of the command's bounds: each
// listens on a socket of its own and answers a connection badly or not at
// all, until it is destroyed.

#include <atomic>
#include <chrono>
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

// A Unix socket at `path`, listening, served by a thread of its own (Serve,
// which returns when `wake_` becomes readable) from Start until Stop; the
// socket is removed when it goes.
class SocketServer {
public:
    bool Ready() const { return listener_ >= 0; }
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

protected:
    explicit SocketServer(const std::string& path, int backlog = 16);
    ~SocketServer();
    void Start();
    // Called by the class that serves, before its own members go.
    void Stop();
    virtual void Serve() = 0;

    int listener_ = -1;
    int wake_[2] = {-1, -1};

private:
    std::string path_;
    std::thread thread_;
};

// A Unix socket server that accepts, reads what comes, sends the first
// byte of an answer and then nothing more, holding the connection open.
class OneByteServer : public SocketServer {
public:
    OneByteServer(const std::string& path, char first_byte);
    ~OneByteServer() { Stop(); }

private:
    void Serve() override;

    char first_byte_;
};

// A Unix socket at `path` in front of the X server at `server_path`,
// passing each connection's bytes both ways, and spoiling the server's side
// as `fault` says: Cut stops passing anything once `cut_after` bytes have
// come from the server, holding the connections open as a stopped server
// holds them; Overstate makes the reply to XFixes' QueryVersion claim 4 MB
// more than it has; HideXFixes answers that the server has no XFixes (Xvfb
// without it aborts when a client leaves). None passes everything.
enum class ProxyFault { None, Cut, Overstate, HideXFixes };
class SpoilingProxy : public SocketServer {
public:
    SpoilingProxy(const std::string& path, const std::string& server_path, ProxyFault fault, size_t cut_after = 0);
    ~SpoilingProxy() { Stop(); }

    // Whether the fault was met: the bytes cut, or the reply overstated.
    bool Spoiled() const { return spoiled_; }
    // The bytes passed from the server so far, over every connection.
    size_t Passed() const { return passed_; }

private:
    struct Link;
    void Serve() override;

    ProxyFault fault_;
    size_t cut_after_;
    std::atomic<bool> spoiled_{false};
    std::atomic<size_t> passed_{0};
    std::string server_path_;
};

// A Unix socket whose backlog is full until `after` has passed, as a busy
// server's is; then it accepts every connection and answers none, holding
// them open.
class BacklogThatClears : public SocketServer {
public:
    BacklogThatClears(const std::string& path, std::chrono::milliseconds after);
    ~BacklogThatClears();

    bool Full() const { return full_; }

private:
    void Serve() override;

    std::chrono::milliseconds after_;
    std::vector<int> queued_;
    bool full_ = false;
};

// An X display that no server holds, its lock file taken for this test
// program (as an X server takes it) while this lives, so that no other
// server picks it; with /tmp/.X11-unix there, for a fake server's socket.
class HeldDisplay {
public:
    HeldDisplay();
    ~HeldDisplay();
    HeldDisplay(const HeldDisplay&) = delete;
    HeldDisplay& operator=(const HeldDisplay&) = delete;

    int number = -1; // -1 when none could be taken
    std::string socket_path;
};
