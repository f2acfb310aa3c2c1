/*
 * Checks the packaged Tor folder against the manifest baked in at build time, and finds who
 * listens on the SOCKS port. verifyBundle locates the folder, then checks every manifest file for
 * links, presence and SHA-256. It then walks the folder for entries the manifest does not list.
 * socksPortState reads the kernel's TCP tables and /proc to map the port's listening sockets to
 * processes. A listener is accepted only when it runs the verified tor binary, confirmed by
 * hashing /proc/<pid>/exe against the manifest.
 */
#include "tor/torintegrity.h"

#include "storage/privatepaths.h"
#include "tor/torsocksport.h"
#include "tormanifest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSet>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kProbeWaitMs = 300;
constexpr int kHashChunk = 1 << 18;
constexpr int kMaxProblemLines = 8;

QString readLinkStr(const QString& path)
{
    // The result is cut at 4095 bytes. A failed or empty readlink gives an empty string.
    char buf[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buf, sizeof buf - 1);
    if (n <= 0) return QString();
    return QString::fromLocal8Bit(buf, int(n));
}

struct FdCloser
{
    int fd;
    ~FdCloser()
    {
        // Closes the descriptor when the scope ends, on every return path of the hashing helpers.
        if (fd >= 0) ::close(fd);
    }
};

// Streams the open file through SHA-256 so that a large library never sits in
// memory at once; OpenSSL's digest is an order of magnitude faster than
// QCryptographicHash here.
QString sha256OfFd(int fd)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Every failure returns an empty string, which never equals a manifest's 64-digit hash, so the
    // file counts as changed.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return QString();
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    std::unique_ptr<unsigned char[]> buf(new unsigned char[kHashChunk]);
    for (;;) {
        const ssize_t n = ::read(fd, buf.get(), kHashChunk);
        if (n == 0) break;
        if (n < 0) {
            // A read interrupted by a signal is retried rather than treated as a failure.
            if (errno == EINTR) continue;
            return QString();
        }
        if (EVP_DigestUpdate(ctx.get(), buf.get(), size_t(n)) != 1) return QString();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return QString();
    // toHex writes lowercase, the same form as the manifest's digests.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(len)).toHex());
}

QString sha256Hex(const QString& path)
{
    // Follows links, unlike the bundle variant. runningBinaryMatches uses it on /proc/<pid>/exe,
    // which is itself a link.
    FdCloser f{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return QString();
    return sha256OfFd(f.fd);
}

// Hashes a bundle file without following a link in its last component, so a
// link swapped in after the checks is not read through.
QString sha256OfBundleFile(const QString& path)
{
    FdCloser f{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (f.fd < 0) return QString();
    struct stat st
    {
    };
    // The type check uses the opened descriptor, so the file verified as regular is the same file
    // that is hashed.
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return QString();
    return sha256OfFd(f.fd);
}

struct DirCloser
{
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

const TorManifestEntry* torEntry()
{
    // The manifest ends with a null path, so the scan stops there. No "tor" entry gives nullptr.
    for (const TorManifestEntry* e = kTorManifest; e->path; ++e)
        if (std::strcmp(e->path, "tor") == 0) return e;
    return nullptr;
}

bool isRegularFile(const QString& path)
{
    struct stat st
    {
    };
    // stat follows links, so a link to a regular file passes here. isSymLink uses lstat to catch
    // the link itself.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isSymLink(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString portText()
{
    return QString::number(kTorSocksPort);
}

// The inodes of every TCP socket listening on the SOCKS port, IPv4 and IPv6,
// on any local address.
QSet<QString> listeningInodes()
{
    // The kernel tables print local ports as four upper-case hex digits. For example, port 9050
    // gives ":235A" and port 80 gives ":0050".
    const QString portSuffix =
        QLatin1Char(':') + QString::number(kTorSocksPort, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    QSet<QString> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Row 0 is the column header. Field 1 is local address:port, field 3 the state, with 0A
        // for listening, and field 9 the socket inode.
        for (int i = 1; i < lines.size(); ++i) {
            const QStringList fields =
                QString::fromLatin1(lines.at(i)).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (fields.size() < 10) continue;
            if (fields.at(1).endsWith(portSuffix) && fields.at(3) == QLatin1String("0A")) inodes.insert(fields.at(9));
        }
    }
    return inodes;
}

// The pid whose descriptor table holds the socket, 0 when no visible process
// does, -1 when /proc cannot be read at all.
qint64 socketOwner(const QString& inode)
{
    const QByteArray wanted = "socket:[" + inode.toLatin1() + ']';
    DirHandle proc(::opendir("/proc"));
    if (!proc) return -1;
    while (const dirent* pe = ::readdir(proc.get())) {
        // Only numeric entries of /proc are processes.
        if (pe->d_name[0] < '0' || pe->d_name[0] > '9') continue;
        const QByteArray fdDir = QByteArray("/proc/") + pe->d_name + "/fd";
        DirHandle fds(::opendir(fdDir.constData()));
        // A process whose descriptors cannot be listed is skipped, so a socket held only by such
        // processes yields 0.
        if (!fds) continue;
        while (const dirent* fe = ::readdir(fds.get())) {
            if (fe->d_name[0] == '.') continue;
            char buf[128];
            const ssize_t n = ::readlinkat(::dirfd(fds.get()), fe->d_name, buf, sizeof buf - 1);
            // Socket descriptors read back as "socket:[inode]", so an exact match names the owning
            // process.
            if (n > 0 && QByteArray::fromRawData(buf, int(n)) == wanted) return QByteArray(pe->d_name).toLongLong();
        }
    }
    return 0;
}

} // namespace

namespace TorIntegrity {

QString executableDir()
{
    const QString exe = readLinkStr(QStringLiteral("/proc/self/exe"));
    if (exe.isEmpty()) return QString();
    // canonicalPath resolves links in the folder, so the candidates below start from the real
    // location of the executable.
    return QFileInfo(exe).canonicalPath();
}

QString resolveTorDir(QString* error)
{
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return QString();
    };
    const QString env = QString::fromLocal8Bit(qgetenv("VESK_TOR_DIR"));
    // A set variable overrides the search. The folder must exist, but its contents are left for
    // verifyBundle to check.
    if (!env.isEmpty()) {
        if (QDir::isRelativePath(env))
            return fail(QStringLiteral("VESK_TOR_DIR must be an absolute path (got \"%1\")").arg(env));
        const QFileInfo info(env);
        if (!info.isDir()) return fail(QStringLiteral("VESK_TOR_DIR does not exist: %1").arg(env));
        return info.canonicalFilePath();
    }
    const QString exeDir = executableDir();
    if (exeDir.isEmpty()) return fail(QStringLiteral("cannot resolve /proc/self/exe"));
    const QStringList candidates{exeDir + QStringLiteral("/tor"), exeDir + QStringLiteral("/../tor")};
    for (const QString& candidate : candidates) {
        // The first candidate holding a regular tor file wins. The canonical form matters because
        // verifyBundle compares each file's canonical path with dir + "/" + rel.
        if (isRegularFile(candidate + QStringLiteral("/tor"))) return QFileInfo(candidate).canonicalFilePath();
    }
    return fail(QStringLiteral("no tor/ bundle next to %1 (set VESK_TOR_DIR)").arg(exeDir));
}

QString dataDir()
{
    const QString runtime = PrivatePaths::runtimeDir();
    if (runtime.isEmpty()) return QString();
    const QString dir = runtime + QStringLiteral("/tor-data");
    // The returned path does not depend on whether creating the folder succeeded.
    PrivatePaths::makePrivateDir(dir);
    return dir;
}

int manifestFileCount()
{
    int count = 0;
    for (const TorManifestEntry* e = kTorManifest; e->path; ++e)
        ++count;
    return count;
}

QString bakedBundleInfo()
{
    return QString::fromUtf8(kTorBundleInfo).trimmed();
}

Result verifyBundle()
{
    Result result;
    QString error;
    const QString dir = resolveTorDir(&error);
    if (dir.isEmpty()) {
        // The status stays NotFound, and resolveTorDir's error becomes the only problem.
        result.problems << error;
        return result;
    }
    result.dir = dir;
    result.torBinary = dir + QStringLiteral("/tor");

    // A build made without Tor bakes an empty manifest; an empty folder must
    // not pass against it.
    if (!torEntry()) result.problems << QStringLiteral("this build packages no Tor bundle");

    QSet<QString> expected;
    for (const TorManifestEntry* e = kTorManifest; e->path; ++e) {
        const QString rel = QString::fromUtf8(e->path);
        const QString full = dir + QLatin1Char('/') + rel;
        expected.insert(rel);
        // lstat catches a link at the file itself before isRegularFile, which follows links, could
        // accept it.
        if (isSymLink(full)) {
            result.problems << QStringLiteral("symlink not allowed: %1").arg(rel);
        } else if (!isRegularFile(full)) {
            result.problems << QStringLiteral("missing: %1").arg(rel);
        } else if (QFileInfo(full).canonicalFilePath() != full) {
            // A parent folder of the file is a link (data -> elsewhere).
            result.problems << QStringLiteral("symlink not allowed: %1").arg(rel);
        } else if (sha256OfBundleFile(full) != QLatin1String(e->sha256)) {
            result.problems << QStringLiteral("changed: %1").arg(rel);
        }
    }

    // Finds anything the manifest does not list, hidden entries included. Plain folders are not
    // reported, since they only hold listed files.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = path.mid(dir.size() + 1);
        // Entries under docs/ and debug/ are tolerated. A top-level "docs" or "debug" entry does
        // not match these prefixes.
        if (rel.startsWith(QLatin1String("docs/")) || rel.startsWith(QLatin1String("debug/"))) continue;
        if (expected.contains(rel)) continue;
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() && info.isDir())
            result.problems << QStringLiteral("symlink not allowed: %1").arg(rel);
        else if (!info.isDir() || info.isSymLink())
            result.problems << QStringLiteral("unexpected file: %1").arg(rel);
    }

    // Any single problem fails the whole bundle.
    result.status = result.problems.isEmpty() ? Status::Passed : Status::Failed;
    return result;
}

QString describe(const Result& result)
{
    QStringList lines;
    switch (result.status) {
    case Status::Passed:
        return QStringLiteral("Tor integrity check passed (%1 files, %2)")
            .arg(QString::number(manifestFileCount()), result.dir);
    case Status::NotFound:
        lines << QStringLiteral("Tor bundle not found.");
        break;
    case Status::Failed:
        lines << QStringLiteral("Tor integrity check failed for %1:").arg(result.dir);
        break;
    }
    // At most eight problems are listed. For example, 11 problems show eight lines and then "… and
    // 3 more".
    const int shown = std::min<int>(result.problems.size(), kMaxProblemLines);
    for (int i = 0; i < shown; ++i)
        lines << QStringLiteral("  • ") + result.problems.at(i);
    if (result.problems.size() > kMaxProblemLines)
        lines << QStringLiteral("  • … and %1 more").arg(result.problems.size() - kMaxProblemLines);
    return lines.join(QLatin1Char('\n'));
}

bool runningBinaryMatches(qint64 pid)
{
    if (pid <= 0) return false;
    const TorManifestEntry* entry = torEntry();
    // With no tor entry or an empty digest, no process can match.
    if (!entry || !entry->sha256 || !*entry->sha256) return false;
    return sha256Hex(QStringLiteral("/proc/%1/exe").arg(pid)) == QLatin1String(entry->sha256);
}

PortState socksPortState(const Result& result, QString* detail)
{
    auto foreign = [detail](const QString& text) {
        if (detail) *detail = text;
        return PortState::Foreign;
    };
    const QSet<QString> inodes = listeningInodes();
    if (inodes.isEmpty()) {
        QTcpSocket probe;
        // The kernel tables showed no listener here, so a short connect tells a free port from one
        // served by a listener those tables do not show.
        probe.connectToHost(QHostAddress(QHostAddress::LocalHost), kTorSocksPort);
        const bool answers = probe.waitForConnected(kProbeWaitMs);
        probe.abort();
        if (answers)
            return foreign(QStringLiteral("127.0.0.1:%1 answers but its owner is not visible").arg(portText()));
        return PortState::Free;
    }
    for (const QString& inode : inodes) {
        const qint64 pid = socketOwner(inode);
        // Covers both an owner not found (0) and /proc unreadable (-1).
        if (pid <= 0)
            return foreign(QStringLiteral("127.0.0.1:%1 is held by a process Vesk cannot inspect").arg(portText()));
        const QString exe = readLinkStr(QStringLiteral("/proc/%1/exe").arg(pid));
        // The executable path and its content must both match. A copy of tor elsewhere, or a
        // changed file at the bundle's path, is Foreign.
        const bool accepted = result.status == Status::Passed && exe == result.torBinary && runningBinaryMatches(pid);
        if (!accepted) {
            return foreign(QStringLiteral("127.0.0.1:%1 is held by %2 (pid %3), not the verified bundled Tor")
                               .arg(portText(), exe.isEmpty() ? QStringLiteral("?") : exe, QString::number(pid)));
        }
    }
    // Reached only when every listening socket on the port, IPv4 and IPv6, belongs to the verified
    // tor.
    return PortState::VerifiedTor;
}

QString portStateWord(PortState state)
{
    switch (state) {
    case PortState::Free:
        return QStringLiteral("free");
    case PortState::VerifiedTor:
        return QStringLiteral("verified bundled tor");
    case PortState::Foreign:
        break;
    }
    // Foreign, and any value outside the enum, fall through to this word.
    return QStringLiteral("FOREIGN");
}

} // namespace TorIntegrity
