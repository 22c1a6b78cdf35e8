// Device frame -> key at the X server: how long a keystroke a device sends
// takes to arrive at the X server through the built PnServer, beside XTest
// typing the same key directly. The device sends one KEYPRESS frame every
// 20 to 50 ms, as a finger on a panel does, once with TCP_NODELAY and once
// with Nagle left on (as most phone apps' sockets are). The moment a key
// arrives is when its raw press event (XInput 2) reaches a client watching
// the whole display; every mode is watched the same way. XTest alone takes
// turns with the device, keystroke by keystroke, so both are measured under
// the same load on a shared machine.
//
// Needs an X display in DISPLAY (scripts/test-services.sh starts one) and
// no writable /dev/uinput (the server would type there instead). The first
// argument, if any, is the PnServer to measure (default: the one built
// here).
#include "server/core/MessageTypes.h"
#include "server/core/PnFrameCodec.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Undoes Xlib's short macro names, which collide with ours.
#include "support/XKeyWatch.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTrials = 400;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
    std::string mode;
    std::vector<double> ms;
    int lost = 0;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// Sends one keystroke per gap of 20 to 50 ms and times its arrival.
template<typename Send>
void measureOne(Figures &f, pntest::RawKeyWatcher &keys, int keycode, std::mt19937 &random, Send send)
{
    std::uniform_int_distribution<int> gap(20, 50);
    const auto sent = Clock::now();
    send();
    Clock::time_point arrived;
    if (keys.awaitPress(keycode, arrived, std::chrono::milliseconds(2000)))
        f.ms.push_back(ms(arrived - sent));
    else
        ++f.lost;
    std::this_thread::sleep_until(sent + std::chrono::milliseconds(gap(random)));
}

quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

void writeFile(const std::string &path, const std::string &text)
{
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

// The built server in a home of its own, typing on DISPLAY.
class Server {
public:
    bool start(const char *serverProgram, quint16 port)
    {
        char tmpl[] = "/tmp/pn-bench-keys-XXXXXX";
        if (!::mkdtemp(tmpl))
            return false;
        m_home = tmpl;
        for (const char *dir : {"/data", "/data/Panelon", "/config", "/runtime"})
            ::mkdir((m_home + dir).c_str(), 0700);
        writeFile(m_home + "/data/Panelon/setup.ini", "[TCP]\r\nPORT=" + std::to_string(port) + "\r\n");
        const auto replaced = [](const std::string &v) {
            for (const char *name : {"HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=", "QT_QPA_PLATFORM="})
                if (v.rfind(name, 0) == 0)
                    return true;
            return false;
        };
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            if (!replaced(*e))
                env.emplace_back(*e);
        env.push_back("HOME=" + m_home);
        env.push_back("XDG_DATA_HOME=" + m_home + "/data");
        env.push_back("XDG_CONFIG_HOME=" + m_home + "/config");
        env.push_back("XDG_RUNTIME_DIR=" + m_home + "/runtime");
        env.push_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char *> envp;
        for (auto &v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string program = serverProgram;
        char *argv[] = {program.data(), nullptr};
        return ::posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, envp.data()) == 0;
    }
    ~Server()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            for (int i = 0; i < 300 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, nullptr, 0);
            }
        }
        if (!m_home.empty()) {
            const std::string rm = "rm -rf '" + m_home + "'";
            [[maybe_unused]] int rc = std::system(rm.c_str());
        }
    }

private:
    pid_t m_pid = -1;
    std::string m_home;
};

// A logged-in device; a thread reads what the server sends, as an app does.
class Device {
public:
    bool connect(quint16 port, bool noDelay)
    {
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < until) {
            m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int on = noDelay ? 1 : 0;
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(port);
            if (::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
                break;
            ::close(m_fd);
            m_fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (m_fd < 0)
            return false;
        send(pn::encodeFrame(MSG_LOGIN, QByteArray("bench")));
        pn::TPnFrameReader reader;
        const auto loginUntil = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < loginUntil) {
            pn::TPnFrame f;
            if (reader.next(f) == pn::TPnFrameReader::Status::Frame) {
                if (f.type == MSG_LOGIN_OK)
                    break;
                continue;
            }
            pollfd p{m_fd, POLLIN, 0};
            char buf[4096];
            ssize_t n = 0;
            if (::poll(&p, 1, 1000) <= 0 || (n = ::recv(m_fd, buf, sizeof buf, 0)) <= 0)
                continue;
            reader.append(buf, std::size_t(n));
        }
        m_reader = std::thread([this] {
            char buf[65536];
            while (::recv(m_fd, buf, sizeof buf, 0) > 0) {
            }
        });
        return true;
    }
    ~Device()
    {
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        if (m_reader.joinable())
            m_reader.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The whole frame in one call, as a device writes it.
    void send(const QByteArray &frame) { [[maybe_unused]] auto n = ::send(m_fd, frame.constData(), std::size_t(frame.size()), MSG_NOSIGNAL); }

private:
    int m_fd = -1;
    std::thread m_reader;
};

} // namespace

int main(int argc, char **argv)
{
    const char *serverProgram = argc > 1 ? argv[1] : PN_SERVER_PROGRAM;
    if (::access("/dev/uinput", W_OK) == 0) {
        std::fprintf(stderr, "/dev/uinput is writable: the server would type there, where X does not see it\n");
        return 1;
    }
    Display *watch = XOpenDisplay(nullptr);
    Display *typer = XOpenDisplay(nullptr);
    if (!watch || !typer) {
        std::fprintf(stderr, "no X display (DISPLAY); scripts/test-services.sh starts one\n");
        return 1;
    }
    pntest::RawKeyWatcher keys(watch);
    if (!keys.ok()) {
        std::fprintf(stderr, "the X server has no XInput 2\n");
        return 1;
    }
    const int keycode = XKeysymToKeycode(watch, XK_a);
    Figures alone{"XTest alone", {}, 0};
    std::vector<Figures> all;
    const auto typeAlone = [&] {
        XTestFakeKeyEvent(typer, unsigned(keycode), 1, 0);
        XTestFakeKeyEvent(typer, unsigned(keycode), 0, 0);
        XFlush(typer);
    };

    const quint16 port = freePort();
    Server server;
    if (!server.start(serverProgram, port)) {
        std::fprintf(stderr, "PnServer did not start\n");
        return 1;
    }
    const QByteArray press = pn::encodeFrame(MSG_EVENT, QByteArray(R"({"EVENT":"KEYPRESS","NAME":"","PARAM1":"A","PARAM2":"","DATA":""})"));
    for (const bool noDelay : {true, false}) {
        Device device;
        if (!device.connect(port, noDelay)) {
            std::fprintf(stderr, "no connection to PnServer\n");
            return 1;
        }
        // The server's first keystroke finds the display; not measured.
        device.send(press);
        Clock::time_point ignored;
        keys.awaitPress(keycode, ignored, std::chrono::seconds(10));
        Figures f{noDelay ? "device, TCP_NODELAY" : "device, Nagle on", {}, 0};
        std::mt19937 random(7);
        for (int i = 0; i < kTrials; ++i) {
            measureOne(alone, keys, keycode, random, typeAlone);
            measureOne(f, keys, keycode, random, [&] { device.send(press); });
        }
        all.push_back(std::move(f));
    }
    all.insert(all.begin(), std::move(alone));

    std::printf("%-22s %7s %8s %8s %8s %8s %5s\n", "key to X server", "trials", "p50 ms", "p90 ms", "p99 ms", "max ms", "lost");
    for (const Figures &f : all)
        std::printf("%-22s %7zu %8.2f %8.2f %8.2f %8.2f %5d\n", f.mode.c_str(), f.ms.size(), percentile(f.ms, 0.5),
                    percentile(f.ms, 0.9), percentile(f.ms, 0.99), percentile(f.ms, 1.0), f.lost);
    const auto ratio = [&](const Figures &f, double p) {
        const double base = percentile(all[0].ms, p);
        return base > 0 ? percentile(f.ms, p) / base : 0.0;
    };
    for (std::size_t i = 1; i < all.size(); ++i)
        std::printf("%s: p50 %.1fx, p99 %.1fx XTest alone (goal: within 3x)\n", all[i].mode.c_str(), ratio(all[i], 0.5),
                    ratio(all[i], 0.99));
    XCloseDisplay(typer);
    XCloseDisplay(watch);
    return 0;
}
