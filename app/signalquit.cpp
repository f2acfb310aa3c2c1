#include "app/signalquit.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

int gPipe[2] = {-1, -1};
std::atomic<int> gFirstSignal{0};

// Async-signal-safe: only an atomic exchange, write, signal and raise.
void onSignal(int sig)
{
    int expected = 0;
    if (!gFirstSignal.compare_exchange_strong(expected, sig)) {
        // The user asked twice: no more waiting for a clean quit.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    const int saved = errno;
    const char byte = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

SignalQuit::SignalQuit(QObject* parent) : QObject(parent)
{
    if (gPipe[0] >= 0) return; // one per process
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gPipe) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return;
    }
    gFirstSignal = 0;
    install();

    notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SignalQuit::onReadable);
}

void SignalQuit::install()
{
    if (gPipe[1] < 0) return;
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
    // The engine may have left them blocked for this thread.
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals)
        sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

SignalQuit::~SignalQuit()
{
    if (!notifier) return;
    // Default handling first, so no handler writes to a closed descriptor.
    for (int sig : kSignals)
        ::signal(sig, SIG_DFL);
    delete notifier;
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void SignalQuit::onReadable()
{
    char byte = 0;
    while (::read(gPipe[0], &byte, 1) == 1)
        Q_EMIT quitRequested(int(byte));
}
