// Key derivation per preset, sealing and opening, and a small atomic write.
// Prints the median of each measurement in milliseconds or microseconds.
#include "storage/cryptobox.h"
#include "storage/securekey.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Median wall time of one call, in nanoseconds, over `samples` samples of
// `reps` calls each.
double medianNs(int samples, int reps, const std::function<void()>& body)
{
    std::vector<double> times;
    // The warm-up call runs before any timer starts, so first-call costs such as allocations never
    // enter a sample.
    body(); // warm up
    for (int s = 0; s < samples; ++s) {
        QElapsedTimer t;
        t.start();
        for (int r = 0; r < reps; ++r)
            body();
        // Each sample is the mean per call within its batch; for example, 1000 reps taking 2 ms in
        // total record 2000 ns.
        times.push_back(double(t.nsecsElapsed()) / reps);
    }
    std::sort(times.begin(), times.end());
    // The callers pass odd sample counts (5, 21 or 51), so this index picks the exact middle
    // value.
    return times[times.size() / 2];
}

void derive(const char* name, const CryptoBox::KdfParams& p, int samples)
{
    SecureKey out;
    // The salt is drawn once outside the timed body, so every sample derives from the same input
    // and times only the key derivation.
    const QByteArray salt = CryptoBox::randomBytes(16);
    const double ns = medianNs(samples, 1, [&] {
        // A failed derivation stops the run rather than printing a time for work that did not
        // complete.
        if (!CryptoBox::deriveKey("correct horse battery staple", salt, p, out)) std::abort();
    });
    std::printf("%-34s %10.1f ms\n", name, ns / 1e6);
}

void sealOpen(const char* size, int bytes, int reps)
{
    SecureKey key;
    CryptoBox::randomBytes(key.resize(32), 32);
    const QByteArray plain(bytes, 'p');
    const QByteArray aad = "VESS\x01\x0dvesk/settings";
    QByteArray box;
    // The last sealed box stays in `box`, so the open timing below works on a real box with the
    // same key and aad; sealing must come first.
    const double sealNs = medianNs(21, reps, [&] { box = CryptoBox::seal(key, plain, aad); });
    QByteArray out;
    const double openNs = medianNs(21, reps, [&] {
        if (!CryptoBox::open(key, box, aad, &out)) std::abort();
    });
    std::printf("seal %-29s %10.2f us\n", size, sealNs / 1e3);
    std::printf("open %-29s %10.2f us\n", size, openNs / 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    derive("derive Argon2id 64 MiB, 3 passes", CryptoBox::defaultKdf(false), 5);
    derive("derive Argon2id 32 MiB, 4 passes", CryptoBox::defaultKdf(true), 5);
    // With Argon2 forced unavailable, the same defaultKdf call yields the PBKDF2 preset that the
    // label names. The flag is cleared right after so it affects no later measurement.
    CryptoBox::setArgon2ForcedUnavailable(true);
    derive("derive PBKDF2 600000 iterations", CryptoBox::defaultKdf(false), 5);
    CryptoBox::setArgon2ForcedUnavailable(false);

    sealOpen("1 KiB", 1024, 1000);
    // The 1 MiB case gets far fewer reps, since each call handles 1024 times the bytes of the 1
    // KiB case.
    sealOpen("1 MiB", 1 << 20, 5);

    QTemporaryDir dir;
    const QString path = dir.filePath("settings.bin");
    const QByteArray small(200, 's');
    // Each of the 51 samples is a single write, and every write replaces the same file inside the
    // temporary directory.
    const double writeNs = medianNs(51, 1, [&] {
        if (!CryptoBox::writeAtomic(path, small)) std::abort();
    });
    std::printf("%-34s %10.2f us\n", "writeAtomic 200 bytes", writeNs / 1e3);
    return 0;
}
