// Times the Tor folder check on the bundle the build assembled (build/tor):
// verifyBundle as a whole, against hashing the same files with Qt's own SHA-256.
#include "tor/torintegrity.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The round count comes from the first argument and is at least 1, so "0" or a non-number runs
    // one round; with no argument it runs 20.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;

    TorIntegrity::Result result = TorIntegrity::verifyBundle();
    // The timings mean something only on a bundle that passes, so any other status prints its
    // description and exits with 1.
    if (result.status != TorIntegrity::Status::Passed) {
        std::fprintf(stderr, "%s\n", qPrintable(TorIntegrity::describe(result)));
        return 1;
    }
    qint64 bytes = 0;
    QStringList files;
    QDirIterator it(result.dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The path relative to result.dir (the +1 skips the separator) decides whether a file lies
        // under docs/, which the Qt comparison leaves out.
        if (path.mid(result.dir.size() + 1).startsWith(QLatin1String("docs/"))) continue;
        files << path;
        bytes += it.fileInfo().size();
    }
    const double mb = bytes / 1e6;

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        result = TorIntegrity::verifyBundle();
    // The average milliseconds per round: nanoseconds divided by 1e6, then by the round count.
    const double verifyMs = timer.nsecsElapsed() / 1e6 / rounds;

    timer.restart();
    for (int i = 0; i < rounds; ++i) {
        for (const QString& path : files) {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            hash.addData(&f);
        }
    }
    const double qtMs = timer.nsecsElapsed() / 1e6 / rounds;

    timer.restart();
    for (int i = 0; i < rounds; ++i)
        TorIntegrity::socksPortState(result);
    const double portMs = timer.nsecsElapsed() / 1e6 / rounds;

    std::printf("bundle: %d files, %.1f MB, %s\n", int(files.size()), mb, qPrintable(result.dir));
    // Throughput is megabytes over seconds: 10 MB in 5 ms gives 2000 MB/s.
    std::printf("verifyBundle (OpenSSL EVP):    %7.2f ms  %7.0f MB/s\n", verifyMs, mb / (verifyMs / 1000));
    std::printf("same files, QCryptographicHash: %7.2f ms  %7.0f MB/s\n", qtMs, mb / (qtMs / 1000));
    std::printf("socksPortState (port free):     %7.2f ms\n", portMs);
    return 0;
}
