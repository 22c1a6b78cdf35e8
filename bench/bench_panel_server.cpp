// Load driver for the panel server, on loopback only and bounded in time:
// N logged-in devices receive the 100 ms variables broadcast while one of
// them sends events that the server relays to the others. Printed per run:
// broadcast inter-arrival p50/p99 over all devices, server CPU per second,
// and relay latency p50/p99 to the first and to the last device in list
// order. The floors run in the same program: a plain loop that writes the
// same frame to the same number of sockets every 100 ms, and a plain
// loopback round trip.
#include "server/core/PnFrameCodec.h"
#include "server/core/PnPanelServer.h"
#include "server/core/PnProtocol.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// At one broadcast every 100 ms this gives about 30 arrivals per device, so about 29 gaps each.
constexpr auto kRunTime = std::chrono::seconds(3);
// The relay phase ends at this many samples or after two seconds, whichever comes first.
constexpr int kMaxRelays = 200;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// Counts the calling thread alone, so each thread has to take its own reading.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// User and system time of all threads in the process together, including the ones that play the
// devices.
double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Both ends of each connection live in this process, so 1,000 devices need more than 2,000
// descriptors. A process may raise its soft limit as far as the hard limit without extra rights.
void raiseFileLimit()
{
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
}

// Returns a connected blocking socket that the caller must close, or -1. TCP_NODELAY sends small
// frames at once instead of holding them for an acknowledgement.
int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// A stream socket may accept part of the data, so the loop goes on from what was taken. On an
// error it returns with the rest unsent and reports nothing.
void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would end the
        // program.
        const ssize_t n = ::send(fd, bytes.constData() + done, std::size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += n;
    }
}

// Reads frame headers from many sockets on one epoll thread, skipping
// payloads, and stamps the arrivals the run looks at.
class Driver {
public:
    struct Device {
        // A device left at -1 is not watched. The driver does not close these sockets; the
        // benchmark that opened them does.
        int fd = -1;
        char header[8];
        // headerHave counts the header bytes gathered so far, and skip the payload bytes still to
        // pass over. Both are 0 exactly at a frame boundary.
        int headerHave = 0;
        qint64 skip = 0;
        int lastType = 0;
        bool loggedIn = false;
        bool watched = false;  // handed over to the relay phase at a frame boundary
        bool released = false;
        // Written by the driver thread, and read by the benchmark after it has joined that thread.
        std::vector<Clock::time_point> variables;
    };

    // Keeps a reference to the caller's vector and identifies sockets by index, so the vector must
    // outlive the driver and keep its size and order.
    explicit Driver(std::vector<Device> &devices) : m_devices(devices)
    {
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (devices[i].fd < 0)
                continue;
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u64 = i;
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, devices[i].fd, &e);
        }
    }
    ~Driver() { ::close(m_epoll); }

    // Runs on a thread of its own until stop is set. The 50 ms timeout bounds how long it takes to
    // notice that when no data comes. The epoll set is level-triggered, so bytes left after one
    // recv are reported again in the next round.
    void run()
    {
        std::vector<epoll_event> events(256);
        char buf[65536];
        while (!stop.load()) {
            const int n = epoll_wait(m_epoll, events.data(), int(events.size()), 50);
            for (int k = 0; k < n; ++k) {
                Device &d = m_devices[events[k].data.u64];
                if (d.released)
                    continue;
                // Hands a socket over without reading the bytes that woke it, so they stay for the
                // next reader. In the middle of a frame that reader would take payload for a
                // header, hence the boundary test. The test runs only when data arrives, so the
                // broadcasts must still be going for a release to happen.
                if (d.watched && releaseWatched.load() && d.headerHave == 0 && d.skip == 0) {
                    epoll_ctl(m_epoll, EPOLL_CTL_DEL, d.fd, nullptr);
                    d.released = true;
                    ++releasedCount;
                    continue;
                }
                const ssize_t got = ::recv(d.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (got <= 0)
                    continue;
                // One stamp serves every frame in this chunk: two broadcasts read together count
                // as a gap of 0.
                const auto now = Clock::now();
                consume(d, events[k].data.u64, buf, std::size_t(got), now);
            }
        }
        // Taken here because the clock is per thread. The benchmark may read it once this thread
        // is joined.
        cpuSeconds = threadCpuSeconds();
    }

    // The benchmark thread sets the three flags and the driver thread raises the two counts; they
    // are atomic because the other side polls them while both run.
    std::atomic<bool> stop{false};
    std::atomic<bool> recording{false};
    std::atomic<int> loggedIn{0};
    std::atomic<bool> releaseWatched{false};
    std::atomic<int> releasedCount{0};
    double cpuSeconds = 0;

private:
    // Called once for each complete frame. Only the first login reply of a device counts, so
    // loggedIn can't pass the number of devices.
    void frameDone(Device &d, std::size_t, Clock::time_point now)
    {
        if (d.lastType == MSG_LOGIN_OK && !d.loggedIn) {
            d.loggedIn = true;
            ++loggedIn;
        } else if (d.lastType == MSG_VARIABLES && recording.load()) {
            d.variables.push_back(now);
        }
    }
    // Works through a chunk that may hold parts of frames or several of them, and keeps its place
    // in the device between calls. Take a frame with a 20 byte payload arriving as 5 and then 23
    // bytes: the first call stores 5 header bytes, the second takes 3 more, sets skip to 20,
    // passes over the remaining 20 and reports the frame.
    void consume(Device &d, std::size_t index, const char *p, std::size_t n, Clock::time_point now)
    {
        while (n > 0) {
            if (d.skip > 0) {
                const std::size_t take = std::min<std::size_t>(n, std::size_t(d.skip));
                d.skip -= qint64(take);
                p += take;
                n -= take;
                if (d.skip == 0)
                    frameDone(d, index, now);
                continue;
            }
            const std::size_t take = std::min<std::size_t>(n, std::size_t(8 - d.headerHave));
            std::memcpy(d.header + d.headerHave, p, take);
            d.headerHave += int(take);
            p += take;
            n -= take;
            if (d.headerHave == 8) {
                d.headerHave = 0;
                // The header is two 32-bit values, type then length, copied in the machine's own
                // byte order. memcpy avoids reading them through a cast pointer.
                qint32 type, length;
                std::memcpy(&type, d.header, 4);
                std::memcpy(&length, d.header + 4, 4);
                d.lastType = type;
                // A length of zero or less means there is no payload to pass over, so the frame is
                // reported at once.
                d.skip = length > 0 ? length : 0;
                if (d.skip == 0)
                    frameDone(d, index, now);
            }
        }
    }

    std::vector<Device> &m_devices;
    int m_epoll = -1;
};

// Accepts each key and ignores each event, so no typing or other host work enters the measurement.
class QuietHost : public TPnPanelServerHost {
public:
    TPnPanelSettings PanelSettings() const override { return {}; }
    bool KeyPress(const QString &) override { return true; }
    bool KeyDown(const QString &, const QString &) override { return true; }
    bool KeyUp(const QString &, const QString &) override { return true; }
    void ReleaseKeys(const QString &) override {}
    void ClientEvent(const QString &, int, const QString &, const QString &, const QString &, const QString &) override {}
    void UiReady(const QString &, const QString &) override {}
    void UiExit(const QString &, const QString &) override {}
    void ClientStatus(const QString &, const QString &, const QString &, int) override {}
    void ObjectData(const QString &, const QString &) override {}
    void SetVariable(const QString &, const QString &) override {}
};

// Each run goes through fixed phases: connect and log in, record broadcasts for kRunTime, take two
// sockets back from the driver, time relays on them, then work out the counters. The broadcast
// thread runs from the login to the end of the relays.
void BM_PanelServerLoad(benchmark::State &state)
{
    raiseFileLimit();
    const int deviceCount = int(state.range(0));
    for (auto _ : state) {
        // The host and the list are declared before the server built on them, so they are
        // destroyed after it.
        QuietHost host;
        TSmartIdList clients;
        TPnPanelServer server(host, clients);
        TPnPanelServerConfig config;
        // Port 0 lets the system choose a free port, which the devices then get from Port().
        config.Port = 0;
        config.LoopbackOnly = true;
        config.MaxConnections = 0;
        config.GreetingPauseMs = 0;
        // Every device comes from loopback, all at once.
        config.Door.waitingConnections = deviceCount;
        config.Door.waitingPerAddress = deviceCount;
        if (!server.Activate(config)) {
            state.SkipWithError("can't listen");
            return;
        }
        std::vector<Driver::Device> devices{std::size_t(deviceCount)};
        for (auto &d : devices) {
            d.fd = connectLoopback(server.Port());
            if (d.fd < 0) {
                state.SkipWithError("can't connect");
                return;
            }
        }
        // Device 0 is the sender, so the first receiver is device 1. The marks are set before the
        // driver thread starts. The waits below expect two different devices here, so a run needs
        // at least three.
        devices[1].watched = true;
        devices.back().watched = true;
        Driver driver(devices);
        std::thread driverThread([&] { driver.run(); });
        const QByteArray login = pn::encodeFrame(MSG_LOGIN, QByteArray("bench"));
        for (auto &d : devices)
            writeAll(d.fd, login);
        // Waits until all devices are in, but no longer than 30 seconds.
        const auto loginUntil = Clock::now() + std::chrono::seconds(30);
        while (driver.loggedIn.load() < deviceCount && Clock::now() < loginUntil)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));

        // The module's timer: the pending list (empty here) to every device.
        std::atomic<bool> ticking{true};
        double tickerCpu = 0;
        std::thread ticker([&] {
            auto next = Clock::now();
            while (ticking.load()) {
                // The deadline moves on by a fixed step from the previous one, not from the
                // current time, so a late wake-up does not shift the later broadcasts.
                next += std::chrono::milliseconds(100);
                std::this_thread::sleep_until(next);
                const QByteArray text;
                server.Send(QString(), MSG_VARIABLES, &text, true);
            }
            tickerCpu = threadCpuSeconds();
        });

        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // settle
        driver.recording.store(true);
        // The starting values are read after the settling pause, which keeps the logins out of
        // both differences.
        const double mainCpu0 = threadCpuSeconds();
        const double cpu0 = processCpuSeconds();
        const auto began = Clock::now();

        // Broadcasts only: what the timer costs the server.
        while (Clock::now() - began < kRunTime)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
        // Recording ends before the handover, so gaps from the relay phase are not mixed in.
        driver.recording.store(false);
        const double mainCpu = threadCpuSeconds() - mainCpu0;
        const double cpu = processCpuSeconds() - cpu0;
        // The ticker is still sending, and its next broadcast gives the driver the event on which
        // it lets go of each watched socket.
        driver.releaseWatched.store(true);
        const auto releaseUntil = Clock::now() + std::chrono::seconds(5);
        while (driver.releasedCount.load() < 2 && Clock::now() < releaseUntil)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // After the join this thread is the sole reader of the two watched sockets. The other
        // devices are no longer read, so what they receive stays in their socket buffers.
        driver.stop.store(true);
        driverThread.join();

        // Relays, with the broadcasts still running: device 0 sends, and
        // this thread waits on the first and the last other device.
        std::vector<double> relayFirst, relayLast;
        const QByteArray event = pn::encodeFrame(MSG_EVENT, QByteArray(R"({"EVENT":"MOUSEMOVE","PARAM1":"10"})"));
        const std::size_t watched[2] = {1, devices.size() - 1};
        // One reader per socket, kept across rounds because a frame may arrive in pieces. Each
        // starts at a frame boundary thanks to the handover.
        pn::TPnFrameReader readers[2];
        const auto relayBegan = Clock::now();
        while (Clock::now() - relayBegan < std::chrono::seconds(2) && int(relayFirst.size()) < kMaxRelays) {
            // Stamped before the write, so the latency includes the sender's own send call.
            const auto sent = Clock::now();
            writeAll(devices[0].fd, event);
            bool got[2] = {false, false};
            // A round ends when both receivers have the event or after one second. A receiver that
            // did not get it adds no sample for that round.
            while (!(got[0] && got[1]) && Clock::now() - sent < std::chrono::seconds(1)) {
                pollfd p[2] = {{devices[watched[0]].fd, POLLIN, 0}, {devices[watched[1]].fd, POLLIN, 0}};
                if (::poll(p, 2, 100) <= 0)
                    continue;
                // Taken right after poll and before reading, so the time spent parsing frames does
                // not count as latency.
                const auto now = Clock::now();
                for (int k = 0; k < 2; ++k) {
                    if (!(p[k].revents & POLLIN))
                        continue;
                    char buf[65536];
                    const ssize_t n = ::recv(p[k].fd, buf, sizeof buf, MSG_DONTWAIT);
                    if (n <= 0)
                        continue;
                    readers[k].append(buf, std::size_t(n));
                    pn::TPnFrame f;
                    // Goes through all complete frames, since broadcasts arrive in between. The
                    // got flag limits each receiver to one sample per round.
                    while (readers[k].next(f) == pn::TPnFrameReader::Status::Frame)
                        if (f.type == MSG_EVENT && !got[k]) {
                            got[k] = true;
                            (k == 0 ? relayFirst : relayLast).push_back(us(now - sent));
                        }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The ticker calls into the server, so it is joined before the sockets are closed and the
        // server is deactivated.
        ticking.store(false);
        ticker.join();

        // Gaps are taken within one device, never from one device to the next: arrivals at 0, 100
        // and 205 ms give 100 and 105.
        std::vector<double> gaps;
        for (const auto &d : devices)
            for (std::size_t i = 1; i < d.variables.size(); ++i)
                gaps.push_back(ms(d.variables[i] - d.variables[i - 1]));
        // The driver's and the relay sender's own work is not the server's.
        const double serverCpu = std::max(0.0, cpu - driver.cpuSeconds - mainCpu);
        state.counters["devices"] = deviceCount;
        state.counters["bcast_p50_ms"] = percentile(gaps, 0.50);
        state.counters["bcast_p99_ms"] = percentile(gaps, 0.99);
        // Processor time per second of wall time: 0.06 s used over 3 s gives 20 ms per second. The
        // ticker's time is not subtracted, because the server's Send() runs on that thread. The
        // lower bound of 0 covers a difference between separate readings that comes out negative.
        state.counters["server_cpu_ms_per_s"] = 1000.0 * serverCpu / elapsed;
        state.counters["relay_first_p50_us"] = percentile(relayFirst, 0.50);
        state.counters["relay_first_p99_us"] = percentile(relayFirst, 0.99);
        state.counters["relay_last_p50_us"] = percentile(relayLast, 0.50);
        state.counters["relay_last_p99_us"] = percentile(relayLast, 0.99);
        (void)tickerCpu;
        for (auto &d : devices)
            ::close(d.fd);
        server.Deactivate();
    }
}
// One iteration is enough because a run has its own fixed length and takes many samples; the
// results are in the counters. Real time is used because the benchmark thread mostly sleeps.
BENCHMARK(BM_PanelServerLoad)->Arg(50)->Arg(200)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor: one thread writes the same 16-byte frame to N sockets every 100 ms.
void BM_PlainWriteLoop(benchmark::State &state)
{
    raiseFileLimit();
    const int n = int(state.range(0));
    for (auto _ : state) {
        const int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(lfd, SOMAXCONN);
        // The socket was bound to port 0, so the port the system chose has to be asked for.
        socklen_t len = sizeof a;
        ::getsockname(lfd, reinterpret_cast<sockaddr *>(&a), &len);
        std::vector<Driver::Device> devices{std::size_t(n)};
        std::vector<int> serverSide;
        for (auto &d : devices) {
            // Connecting before accepting works on one thread because the kernel completes the
            // connection in the listen queue. Taking each one at once keeps the queue short.
            d.fd = connectLoopback(ntohs(a.sin_port));
            serverSide.push_back(::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC));
        }
        Driver driver(devices);
        // There is no login here, so recording can start before the first frame.
        driver.recording.store(true);
        std::thread driverThread([&] { driver.run(); });
        // The type matters: the driver stores arrivals of MSG_VARIABLES frames and no others.
        const QByteArray frame = pn::encodeFrame(MSG_VARIABLES, QByteArray());
        double cpu = 0;
        const auto began = Clock::now();
        std::thread writer([&] {
            const double c0 = threadCpuSeconds();
            auto next = Clock::now();
            // The time is checked before the sleep, so the last write can fall up to one step
            // after kRunTime.
            while (Clock::now() - began < kRunTime) {
                next += std::chrono::milliseconds(100);
                std::this_thread::sleep_until(next);
                // MSG_DONTWAIT keeps one full socket from holding up the writes to the rest.
                for (int fd : serverSide)
                    ::send(fd, frame.constData(), std::size_t(frame.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
            }
            cpu = threadCpuSeconds() - c0;
        });
        // The writer is joined first, so the driver is still reading while the last frames go out.
        // The join also makes cpu ready to be read here.
        writer.join();
        const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
        driver.stop.store(true);
        driverThread.join();
        std::vector<double> gaps;
        for (const auto &d : devices)
            for (std::size_t i = 1; i < d.variables.size(); ++i)
                gaps.push_back(ms(d.variables[i] - d.variables[i - 1]));
        state.counters["devices"] = n;
        state.counters["bcast_p50_ms"] = percentile(gaps, 0.50);
        state.counters["bcast_p99_ms"] = percentile(gaps, 0.99);
        // Worked out like server_cpu_ms_per_s, so the two can be set side by side for the same
        // number of devices.
        state.counters["writer_cpu_ms_per_s"] = 1000.0 * cpu / elapsed;
        for (auto &d : devices)
            ::close(d.fd);
        for (int fd : serverSide)
            ::close(fd);
        ::close(lfd);
    }
}
BENCHMARK(BM_PlainWriteLoop)->Arg(50)->Arg(200)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor: a message over loopback TCP to an echoing thread and back.
void BM_LoopbackRoundTrip(benchmark::State &state)
{
    for (auto _ : state) {
        const int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(lfd, 4);
        socklen_t len = sizeof a;
        ::getsockname(lfd, reinterpret_cast<sockaddr *>(&a), &len);
        const int c = connectLoopback(ntohs(a.sin_port));
        const int s = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        // connectLoopback() sets this for the client's end; the echoing end needs it too, or a
        // reply could be held back.
        const int on = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const QByteArray msg = pn::encodeFrame(MSG_EVENT, QByteArray(R"({"EVENT":"MOUSEMOVE","PARAM1":"10"})"));
        // Sends back whatever bytes arrive, without regard to frames, and ends when recv reports a
        // closed connection or an error.
        std::thread echo([&] {
            char buf[512];
            for (;;) {
                const ssize_t n = ::recv(s, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                ::send(s, buf, std::size_t(n), MSG_NOSIGNAL);
            }
        });
        std::vector<double> rtts;
        char buf[512];
        const auto began = Clock::now();
        // Stops after one second or 5,000 samples, whichever comes first.
        while (Clock::now() - began < std::chrono::seconds(1) && rtts.size() < 5000) {
            const auto t0 = Clock::now();
            writeAll(c, msg);
            // The echo may come back in pieces, so bytes are counted until the whole message has
            // returned.
            qsizetype got = 0;
            while (got < msg.size()) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                got += n;
            }
            rtts.push_back(us(Clock::now() - t0));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::shutdown(c, SHUT_RDWR);
        // The shutdown above makes the echo thread's recv return 0, which lets it end. The sockets
        // are closed only after the join, because that thread still uses one of them.
        echo.join();
        ::close(c);
        ::close(s);
        ::close(lfd);
        state.counters["rtt_p50_us"] = percentile(rtts, 0.50);
        state.counters["rtt_p99_us"] = percentile(rtts, 0.99);
    }
}
BENCHMARK(BM_LoopbackRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The application object has to exist while the benchmarks run, but main() does not start its
    // event loop; the benchmarks do their own waiting.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
