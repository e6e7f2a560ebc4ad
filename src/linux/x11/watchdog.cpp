#include "watchdog.hpp"

#include "linux/diagnostics.hpp"
#include "linux/sigpipe_held.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace linux_clipboard::x11 {

namespace {

// What the handler reads. The deadline is one word, so that the handler
// never sees half of an old one and half of a new one.
using Nanoseconds = int64_t;
static_assert(std::atomic<Nanoseconds>::is_always_lock_free);
std::atomic<Nanoseconds> g_deadline{0};
std::atomic<uint64_t> g_received{0}; // over TCP, the bytes in when the deadline was set
volatile sig_atomic_t g_waiting = 0;
volatile sig_atomic_t g_expired = 0;
volatile sig_atomic_t g_foreign = 0; // a SIGALRM that was not ours came
volatile sig_atomic_t g_kind = 0;    // which timer is ours: none, kPosix or kInterval
int g_fd = -1;
bool g_tcp = false;
timer_t g_timer{};
int g_token; // its address marks the POSIX timer's signals as ours

constexpr sig_atomic_t kPosix = 1, kInterval = 2;

Nanoseconds Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return Nanoseconds{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The bound's clock is CLOCK_MONOTONIC (steady_clock on Linux), so a
// deadline is the handler's as it is.
Nanoseconds InNanoseconds(Clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
}

// What the kernel counts as received on a TCP socket; 0 elsewhere.
uint64_t Received()
{
    if (!g_tcp)
        return 0;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (getsockopt(g_fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return 0;
    return info.tcpi_bytes_received;
}

// Our timer fires at `deadline`, never before it. Both calls are system
// calls, safe in the handler.
bool Schedule(Nanoseconds deadline)
{
    if (g_kind == kPosix) {
        itimerspec when{};
        when.it_value = {static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
        return timer_settime(g_timer, TIMER_ABSTIME, &when, nullptr) == 0;
    }
    if (g_kind == kInterval) {
        const Nanoseconds left = std::max<Nanoseconds>(deadline - Now(), 1000);
        itimerval when{};
        when.it_value = {static_cast<time_t>(left / 1'000'000'000),
                         static_cast<suseconds_t>((left % 1'000'000'000 + 999) / 1000)};
        return setitimer(ITIMER_REAL, &when, nullptr) == 0;
    }
    return false;
}

bool Ours(const siginfo_t* info)
{
    if (g_kind == kPosix)
        return info->si_code == SI_TIMER && info->si_value.sival_ptr == &g_token;
    // The interval timer's signals come from the kernel; the parent's own
    // interval timer is set aside meanwhile.
    return g_kind == kInterval && info->si_code == SI_KERNEL;
}

void OnAlarm(int, siginfo_t* info, void*)
{
    const int saved_errno = errno;
    if (!Ours(info)) {
        g_foreign = 1;
    } else if (g_waiting && Now() >= g_deadline.load(std::memory_order_relaxed)) {
        const uint64_t received = Received();
        if (received > g_received.load(std::memory_order_relaxed)) {
            // Bytes came meanwhile: the server is slow, not stopped.
            g_received.store(received, std::memory_order_relaxed);
            const Nanoseconds renewed =
                Now() + std::chrono::duration_cast<std::chrono::nanoseconds>(kProgressBound).count();
            g_deadline.store(renewed, std::memory_order_relaxed);
            Schedule(renewed);
        } else {
            g_expired = 1;
            shutdown(g_fd, SHUT_RDWR);
        }
    }
    errno = saved_errno;
}

} // namespace

Watchdog::Watchdog()
{
    g_waiting = g_expired = g_foreign = 0;
    g_fd = -1;
    g_tcp = false;
    struct sigaction action {};
    action.sa_sigaction = OnAlarm;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &saved_action_);
    // A signal the parent blocked or ignored is ours for the moment.
    const sigset_t alarm = OneSignal(SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarm, &saved_mask_);

    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    event.sigev_value.sival_ptr = &g_token;
    if (timer_create(CLOCK_MONOTONIC, &event, &g_timer) == 0) {
        g_kind = kPosix;
        return;
    }
    // timer_create needs a queued signal of its own, which a limit on
    // pending signals refuses; the process's interval timer needs none. The
    // parent's, if it set one, comes back at the end.
    Debug("no POSIX timer for the waits on the X server (%s): using the interval timer", std::strerror(errno));
    const itimerval off{};
    if (setitimer(ITIMER_REAL, &off, &saved_interval_) == 0) {
        g_kind = kInterval;
        taken_at_ = std::chrono::steady_clock::now();
    } else {
        Debug("no timer for the waits on the X server (%s): they are waited for without the bound",
              std::strerror(errno));
    }
}

Watchdog::~Watchdog()
{
    // Ours is stopped before the parent's action comes back, which it would
    // otherwise meet; the parent's timer and signal come back last, so that
    // whatever fires then is the parent's to act on, not taken for ours.
    g_waiting = 0;
    const sig_atomic_t kind = g_kind;
    if (kind == kPosix)
        timer_delete(g_timer);
    if (kind == kInterval) {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
    }
    g_kind = 0;
    pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
    sigaction(SIGALRM, &saved_action_, nullptr);
    if (kind == kInterval)
        GiveBackParentsTimer();
    g_fd = -1;
    if (g_foreign)
        raise(SIGALRM); // pending again where the parent blocks it, as it was
}

// The parent's interval timer ran on while ours stood in for it: it comes
// back with the time that took taken off, and fires at once if it would
// have fired meanwhile.
void Watchdog::GiveBackParentsTimer() const
{
    using namespace std::chrono;
    itimerval parent = saved_interval_;
    if (timerisset(&parent.it_value)) {
        const auto left = seconds(parent.it_value.tv_sec) + microseconds(parent.it_value.tv_usec) -
            duration_cast<microseconds>(steady_clock::now() - taken_at_);
        const microseconds due = std::max<microseconds>(duration_cast<microseconds>(left), microseconds(1));
        parent.it_value = {static_cast<time_t>(due.count() / 1'000'000),
                           static_cast<suseconds_t>(due.count() % 1'000'000)};
    }
    setitimer(ITIMER_REAL, &parent, nullptr);
}

void Watchdog::Guard(int fd)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    g_tcp = getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 &&
        (address.ss_family == AF_INET || address.ss_family == AF_INET6);
    g_fd = fd;
}

// A wait of ours ends by itself at its deadline; the watchdog steps in a
// moment later, so that only a wait inside xcb meets it, and the account
// can tell a silent owner from a stopped server.
constexpr std::chrono::milliseconds kAfterOurs{100};

void Watchdog::Arm(Clock::time_point deadline)
{
    const Nanoseconds when = InNanoseconds(deadline + kAfterOurs);
    g_received.store(Received(), std::memory_order_relaxed);
    g_deadline.store(when, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_waiting = 1;
    if (g_fd >= 0)
        Schedule(when);
}

void Watchdog::Rest() { g_waiting = 0; }

bool Watchdog::Expired() const { return g_expired != 0; }

} // namespace linux_clipboard::x11
