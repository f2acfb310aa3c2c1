#pragma once

#include <QString>
#include <QStringList>

// One file of the packaged Tor folder: its path relative to the folder ("/"
// separated) and its SHA-256 as 64 lowercase hex digits. The generated table
// kTorManifest ends with a null path.
struct TorManifestEntry
{
    const char* path;
    const char* sha256;
};

// The Tor folder next to the executable, checked against the manifest baked
// in at build time, and the owner of the SOCKS port. No state: every call
// reads the disk and hashes again.
namespace TorIntegrity {

enum class Status { Passed, NotFound, Failed };

struct Result
{
    Status status = Status::NotFound;
    QString dir;       // canonical bundle folder; empty when NotFound
    QString torBinary; // dir + "/tor"
    QStringList problems;
};

enum class PortState { Free, VerifiedTor, Foreign };

QString executableDir();
QString resolveTorDir(QString* error);
// The Tor data folder in the runtime folder, created if missing; empty when
// there is no runtime folder.
QString dataDir();
int manifestFileCount();
QString bakedBundleInfo();
Result verifyBundle();
QString describe(const Result& result);
// Whether the process executes a file whose content is the manifest's tor.
bool runningBinaryMatches(qint64 pid);
// The first file of the bundle that the process has mapped but that is no
// longer the file at its path in the folder (swapped or deleted since it was
// loaded), as a relative path; empty when every mapping matches.
QString mappedBundleMismatch(qint64 pid, const Result& result);

// Who holds 127.0.0.1:9250. Only the verified tor of a Passed result is
// accepted; the detail is written only for Foreign.
PortState socksPortState(const Result& result, QString* detail = nullptr);
// "free", "verified bundled tor" or "FOREIGN".
QString portStateWord(PortState state);

} // namespace TorIntegrity
