// A program with a key output process of its own, as PnServer has one.
// "--hold <display>": holds Shift and A down through its key output
// process, writes "held" and waits; SIGTERM ends it in order (the keys go
// up, then the output ends), SIGKILL at once. With the key process
// argument first it is that process.
#include "platform/keyout/KeyOutput_process.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    using namespace pn::keyout;
    if (argc > 1 && std::strcmp(argv[1], kKeyProcessArgument) == 0)
        return runKeyProcess(argc, argv);
    if (argc != 3 || std::strcmp(argv[1], "--hold") != 0)
        return 2;

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, nullptr);

    TKeyProcessSink::Options options;
    options.displayName = argv[2];
    options.log = [](bool, const QString &text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); };
    QString error;
    auto sink = TKeyProcessSink::start(options, &error);
    if (!sink) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    sink->SendKeys({{0x10, pn::KeyAction::Down}, {0x41, pn::KeyAction::Down}});
    std::printf("held\n");
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stop, &sig);
    sink->SendKeys({{0x10, pn::KeyAction::Up}, {0x41, pn::KeyAction::Up}});
    sink->Finish(std::chrono::milliseconds(1000));
    return 0;
}
