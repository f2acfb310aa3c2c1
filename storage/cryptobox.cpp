/*
 * Derives keys from passwords (Argon2id through OpenSSL or libargon2, or PBKDF2-HMAC-SHA256) and
 * subkeys through HKDF, then seals data with AES-256-GCM into a box laid out as nonce, tag,
 * ciphertext. sealFile puts a header (magic, version byte, label length, label) in front of the
 * box and passes that same header as associated data, so openFile rejects any changed label or
 * version. The file helpers write through an O_EXCL temporary that is renamed over the target,
 * refuse links, zero single-link regular files before unlinking them, and find numbered backups
 * and save copies left by writes that never reached the rename.
 */
#include "storage/cryptobox.h"

#include "storage/privatepaths.h"
#include "storage/securekey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <argon2.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bounds that kdfParamsSane applies to parameters read back from a file, so a header cannot ask
// for a derivation that is too cheap or too costly. Memory is in KiB, so the Argon2 range is 8 MiB
// to 1 GiB.
constexpr int kArgon2MinMemory = 8192;
constexpr int kArgon2MaxMemory = 1048576;
constexpr int kPbkdf2MinIterations = 100000;
constexpr int kPbkdf2MaxIterations = 10000000;
// Header layout: four magic bytes, one version byte, one length byte, then the label. Seven bytes
// is the shortest header with a non-empty label, and isSealedFile needs at least that much.
constexpr char kSealedMagic[] = "VESS";
constexpr char kSealedVersion = 0x01;
constexpr int kSealedMinLength = 7;

// Set only through setArgon2ForcedUnavailable. It is atomic so a test can flip it while another
// thread calls argon2Available.
std::atomic<bool> forcedUnavailable{false};

// OpenSSL gained Argon2id in 3.2; older libraries fall back to libargon2.
bool opensslHasArgon2()
{
    // The fetch runs once per process, and later calls read the cached answer.
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [] {
        EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "ARGON2ID", nullptr);
        available = kdf != nullptr;
        EVP_KDF_free(kdf);
    });
    return available;
}

// Argon2id limits: lanes 1 to 8, passes 1 to 16, plus the memory bounds above.
bool argon2Sane(const CryptoBox::KdfParams& p)
{
    return p.memoryKiB >= kArgon2MinMemory && p.memoryKiB <= kArgon2MaxMemory && p.iterations >= 1 &&
           p.iterations <= 16 && p.lanes >= 1 && p.lanes <= 8;
}

// Writes kKeyLength bytes to out. threads stays at 1, as in argon2Reference, so both back ends
// give the same key for the same parameters.
bool argon2OpenSsl(const QByteArray& password, const QByteArray& salt, const CryptoBox::KdfParams& p,
                   unsigned char* out)
{
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "ARGON2ID", nullptr);
    if (!kdf) return false;
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    if (!ctx) return false;
    uint32_t iter = p.iterations, lanes = p.lanes, threads = 1, memcost = p.memoryKiB;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string("pass", const_cast<char*>(password.constData()),
                                          static_cast<size_t>(password.size())),
        OSSL_PARAM_construct_octet_string("salt", const_cast<char*>(salt.constData()),
                                          static_cast<size_t>(salt.size())),
        OSSL_PARAM_construct_uint32("iter", &iter),
        OSSL_PARAM_construct_uint32("lanes", &lanes),
        OSSL_PARAM_construct_uint32("threads", &threads),
        OSSL_PARAM_construct_uint32("memcost", &memcost),
        OSSL_PARAM_construct_end(),
    };
    const bool ok = EVP_KDF_derive(ctx, out, CryptoBox::kKeyLength, params) == 1;
    EVP_KDF_CTX_free(ctx);
    return ok;
}

// The reference implementation: version 0x13, no secret, no associated data.
bool argon2Reference(const QByteArray& password, const QByteArray& salt, const CryptoBox::KdfParams& p,
                     unsigned char* out)
{
    // Zero-initialised, so every field not set below (secret, associated data, allocator
    // callbacks) is null or zero.
    argon2_context ctx{};
    ctx.out = out;
    ctx.outlen = CryptoBox::kKeyLength;
    ctx.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(password.constData()));
    ctx.pwdlen = static_cast<uint32_t>(password.size());
    ctx.salt = reinterpret_cast<uint8_t*>(const_cast<char*>(salt.constData()));
    ctx.saltlen = static_cast<uint32_t>(salt.size());
    ctx.t_cost = p.iterations;
    ctx.m_cost = p.memoryKiB;
    ctx.lanes = p.lanes;
    ctx.threads = 1;
    ctx.version = ARGON2_VERSION_13;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    return argon2_ctx(&ctx, Argon2_id) == ARGON2_OK;
}

using PrivatePaths::occupied;

// The save file of writeAtomic: the data file's name, a dot and this many
// letters or digits (the form QSaveFile used, so its leftovers match too).
constexpr int kSaveSuffixLength = 6;

bool isSaveSuffix(const QString& suffix)
{
    if (suffix.size() != kSaveSuffixLength) return false;
    for (const QChar c : suffix)
        if (c.unicode() > 127 || !c.isLetterOrNumber()) return false;
    return true;
}

// sizeof kChars includes the trailing NUL, hence the minus one: bounded(62) picks one of the 62
// letters and digits.
QByteArray randomSaveName(const QByteArray& path)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = path + '.';
    for (int i = 0; i < kSaveSuffixLength; ++i)
        name += kChars[QRandomGenerator::global()->bounded(int(sizeof kChars) - 1)];
    return name;
}

// Maps an errno from open or rename to the error callers report. ELOOP is what O_NOFOLLOW returns
// for a symbolic link.
StoreError errorOf(int err)
{
    switch (err) {
    case ELOOP:
        return StoreError::Link;
    case EROFS:
    case EACCES:
    case EPERM:
        return StoreError::ReadOnly;
    default:
        return StoreError::WriteFailed;
    }
}

// Uses lstat, so a symbolic link to a regular file does not count as regular, and backupCopy and
// backupMove leave it alone.
bool isRegularFile(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Returns candidate when no entry has that name, or else the first free name from candidate.1 to
// candidate.999. Returns an empty string when all 1000 are taken. removeBackups walks the same
// names.
QString freeName(const QString& candidate)
{
    if (!occupied(candidate)) return candidate;
    for (int n = 1; n <= 999; ++n) {
        const QString name = candidate + QLatin1Char('.') + QString::number(n);
        if (!occupied(name)) return name;
    }
    return QString();
}

// The length must fit one byte, so callers keep labels between 1 and 255 bytes.
QByteArray sealedHeader(const QByteArray& label)
{
    QByteArray header(kSealedMagic, 4);
    header.append(kSealedVersion);
    header.append(static_cast<char>(static_cast<unsigned char>(label.size())));
    header.append(label);
    return header;
}

// Makes a rename durable: without it a power cut can bring back the old name.
void syncFolder(const QString& path)
{
    // If the folder cannot be opened, the sync is skipped and writeAtomic still reports success.
    const int fd =
        ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

namespace CryptoBox {

void setArgon2ForcedUnavailable(bool forced)
{
    forcedUnavailable = forced;
}

// Once the forced flag is off this returns true. Calling the probe here runs its one-time fetch
// now rather than during the first derivation.
bool argon2Available()
{
    if (forcedUnavailable) return false;
    // libargon2 is linked in, so Argon2id is there even when OpenSSL lacks it.
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [] {
        opensslHasArgon2();
        available = true;
    });
    return available;
}

// light swaps memory for one more pass: 32 MiB with 4 passes instead of 64 MiB with 3. The PBKDF2
// preset sets only iterations (600000). memoryKiB and lanes stay 0, which kdfParamsSane does not
// check for PBKDF2.
KdfParams defaultKdf(bool light)
{
    KdfParams p;
    if (argon2Available()) {
        p.kdf = kKdfArgon2id;
        p.memoryKiB = light ? 32768 : 65536;
        p.iterations = light ? 4 : 3;
        p.lanes = 1;
    } else {
        p.kdf = kKdfPbkdf2;
        p.iterations = 600000;
    }
    return p;
}

// Any kdf id other than the two known ones fails, so a file naming an unknown derivation is
// refused.
bool kdfParamsSane(const KdfParams& p)
{
    if (p.kdf == kKdfArgon2id) return argon2Sane(p);
    if (p.kdf == kKdfPbkdf2) return p.iterations >= kPbkdf2MinIterations && p.iterations <= kPbkdf2MaxIterations;
    return false;
}

// Checks the parameters before any work. PBKDF2 goes to pbkdf2. Argon2id writes straight into
// out's buffer, through OpenSSL when the probe found it and through libargon2 otherwise. On
// failure out is cleared, so no partial key remains usable.
bool deriveKey(const QByteArray& password, const QByteArray& salt, const KdfParams& params, SecureKey& out)
{
    if (!kdfParamsSane(params)) return false;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Fuzz builds explore the file readers, not the cost of the derivation.
    return pbkdf2(password, salt, 1, out);
#endif
    // The sanity check caps iterations at 10000000, so the cast to int cannot overflow.
    if (params.kdf == kKdfPbkdf2) return pbkdf2(password, salt, static_cast<int>(params.iterations), out);

    unsigned char* dst = out.resize(kKeyLength);
    if (!dst) return false;
    const bool ok =
        opensslHasArgon2() ? argon2OpenSsl(password, salt, params, dst) : argon2Reference(password, salt, params, dst);
    if (!ok) out.clear();
    return ok;
}

// Always HMAC-SHA256 with a kKeyLength output. An iteration count below 1 fails instead of
// reaching OpenSSL.
bool pbkdf2(const QByteArray& password, const QByteArray& salt, int iterations, SecureKey& out)
{
    if (iterations < 1) return false;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    iterations = 1;
#endif
    unsigned char* dst = out.resize(kKeyLength);
    if (!dst) return false;
    const bool ok = PKCS5_PBKDF2_HMAC(password.constData(), static_cast<int>(password.size()),
                                      reinterpret_cast<const unsigned char*>(salt.constData()),
                                      static_cast<int>(salt.size()), iterations, EVP_sha256(), kKeyLength, dst) == 1;
    if (!ok) out.clear();
    return ok;
}

// Expands key with HKDF-SHA256, using info as the context and no salt, into a 32-byte subkey.
// Different info strings give different subkeys from one key. An empty input key clears out and
// fails.
bool hkdf(const SecureKey& key, const QByteArray& info, SecureKey& out)
{
    if (key.isEmpty()) {
        out.clear();
        return false;
    }
    // out may be the input key itself: derive into a separate page first.
    SecureKey derived;
    unsigned char* dst = derived.resize(kKeyLength);
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_free(kdf);
    bool ok = false;
    if (ctx && dst) {
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(key.data()),
                                              static_cast<size_t>(key.size())),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.constData()),
                                              static_cast<size_t>(info.size())),
            OSSL_PARAM_construct_end(),
        };
        ok = EVP_KDF_derive(ctx, dst, kKeyLength, params) == 1;
    }
    EVP_KDF_CTX_free(ctx);
    // The result is copied into out only after the derivation finished. If out is the same object
    // as key, the input is therefore still intact while OpenSSL reads it.
    if (!ok || !out.assign(derived.data(), kKeyLength)) {
        out.clear();
        return false;
    }
    return true;
}

// A zero count succeeds without touching the buffer, and a negative count fails.
bool randomBytes(void* buffer, int count)
{
    if (count < 0) return false;
    if (count == 0) return true;
    return RAND_bytes(static_cast<unsigned char*>(buffer), count) == 1;
}

// A zero count returns an empty array, which cannot be told apart from a failure.
QByteArray randomBytes(int count)
{
    if (count < 0) return QByteArray();
    QByteArray bytes(count, Qt::Uninitialized);
    if (!randomBytes(bytes.data(), count)) return QByteArray();
    return bytes;
}

// Box layout: a 12-byte random nonce, the 16-byte tag, then ciphertext as long as the plaintext.
// Example: 100 plaintext bytes give a 128-byte box. aad is authenticated but not stored, so open
// must be given the same bytes.
QByteArray seal(const SecureKey& key, const QByteArray& plaintext, const QByteArray& aad)
{
    if (key.size() != kKeyLength) return QByteArray();
    // Keeps kBoxOverhead + n within int, the length type that OpenSSL's calls take.
    if (plaintext.size() > INT_MAX - kBoxOverhead || aad.size() > INT_MAX) return QByteArray();
    const int n = static_cast<int>(plaintext.size());
    QByteArray box(kBoxOverhead + n, Qt::Uninitialized);
    auto* b = reinterpret_cast<unsigned char*>(box.data());
    // Uses a new random nonce for every call, since GCM must never repeat a nonce under one key.
    if (!randomBytes(b, kNonceLength)) return QByteArray();

    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), b) == 1;
    if (ok && !aad.isEmpty())
        ok = EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                               static_cast<int>(aad.size())) == 1;
    if (ok && n > 0)
        ok = EVP_EncryptUpdate(ctx, b + kBoxOverhead, &len,
                               reinterpret_cast<const unsigned char*>(plaintext.constData()), n) == 1;
    // For GCM this writes no bytes, but it must run before the tag can be read.
    if (ok) ok = EVP_EncryptFinal_ex(ctx, b + kBoxOverhead + n, &len) == 1;
    // The tag is stored between the nonce and the ciphertext, at offset 12.
    if (ok) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagLength, b + kNonceLength) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? box : QByteArray();
}

// Splits the box the way seal lays it out and sets the tag before DecryptFinal. DecryptFinal fails
// on any change to the nonce, tag, ciphertext or aad, and the plaintext is then wiped, so
// unauthenticated bytes never reach the caller. out may be null to only check a box.
bool open(const unsigned char* key32, const QByteArray& box, const QByteArray& aad, QByteArray* out)
{
    if (!key32 || box.size() < kBoxOverhead || box.size() > INT_MAX || aad.size() > INT_MAX) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(box.constData());
    const int n = static_cast<int>(box.size()) - kBoxOverhead;
    QByteArray plain(n, Qt::Uninitialized);
    auto* p = reinterpret_cast<unsigned char*>(plain.data());

    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0, produced = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key32, b) == 1;
    if (ok && !aad.isEmpty())
        ok = EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                               static_cast<int>(aad.size())) == 1;
    if (ok && n > 0) {
        ok = EVP_DecryptUpdate(ctx, p, &len, b + kBoxOverhead, n) == 1;
        produced = len;
    }
    if (ok)
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLength, const_cast<unsigned char*>(b + kNonceLength)) ==
             1;
    if (ok) {
        ok = EVP_DecryptFinal_ex(ctx, p + produced, &len) == 1;
        produced += len;
    }
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        wipe(plain);
        return false;
    }
    // Trimmed to the number of bytes the cipher reported producing.
    plain.truncate(produced);
    if (out) *out = plain;
    return true;
}

bool open(const SecureKey& key, const QByteArray& box, const QByteArray& aad, QByteArray* out)
{
    if (key.size() != kKeyLength) return false;
    return open(key.data(), box, aad, out);
}

// The header is both the file's prefix and the associated data. Although it is not encrypted, any
// change to its magic, version or label makes openFile fail. The label must be 1 to 255 bytes to
// fit the length byte.
QByteArray sealFile(const SecureKey& key, const QByteArray& label, const QByteArray& payload)
{
    if (label.isEmpty() || label.size() > 255) return QByteArray();
    const QByteArray header = sealedHeader(label);
    const QByteArray box = seal(key, payload, header);
    if (box.isEmpty()) return QByteArray();
    return header + box;
}

// Rebuilds the expected header from label and requires the file to start with it, so a file sealed
// under another label fails before any decryption.
bool openFile(const SecureKey& key, const QByteArray& label, const QByteArray& fileBytes, QByteArray* out)
{
    if (!isSealedFile(fileBytes) || label.isEmpty() || label.size() > 255) return false;
    const QByteArray header = sealedHeader(label);
    if (!fileBytes.startsWith(header)) return false;
    return open(key, fileBytes.mid(header.size()), header, out);
}

bool isSealedFile(const QByteArray& bytes)
{
    return bytes.size() >= kSealedMinLength && bytes.startsWith(QByteArray::fromRawData(kSealedMagic, 4)) &&
           bytes.at(4) == kSealedVersion;
}

// OPENSSL_cleanse overwrites the bytes in a way the compiler does not remove; clear() then drops
// the buffer.
void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    bytes.clear();
}

void wipe(QString& text)
{
    // QString stores UTF-16 units, so the byte count is size times sizeof(QChar).
    if (!text.isEmpty()) OPENSSL_cleanse(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    text = QString();
}

// Steps: create a unique 0600 temporary with O_EXCL and O_NOFOLLOW, write every byte, fsync,
// close, rename over path, then sync the folder. On any failure the temporary is unlinked, path
// keeps its old contents, and error is set to Link, ReadOnly or WriteFailed.
bool writeAtomic(const QString& path, const QByteArray& data, StoreError* error)
{
    const auto fail = [error](StoreError why) {
        if (error) *error = why;
        return false;
    };
    if (error) *error = StoreError::None;
    PrivatePaths::makePrivateDir(QFileInfo(path).absolutePath());
    // A link where the data file belongs is refused: its target stays untouched.
    if (PrivatePaths::isForeignEntry(path)) return fail(StoreError::Link);

    const QByteArray target = QFile::encodeName(path);
    QByteArray temp;
    int fd = -1;
    // With O_EXCL, a name already taken by a file or a planted link fails with EEXIST, and a new
    // name is tried, up to 100 times. Any other errno ends the write at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = randomSaveName(target);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return fail(errorOf(errno));
    }
    if (fd < 0) return fail(StoreError::WriteFailed);
    ::fchmod(fd, 0600); // whatever the umask says

    const char* p = data.constData();
    qint64 left = data.size();
    bool ok = true;
    // write may accept fewer bytes than asked, so the loop continues from where it stopped. It
    // retries EINTR and treats 0 or any other error as failure.
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) {
            p += n;
            left -= n;
        }
    }
    ok = ok && ::fsync(fd) == 0;
    // close runs even after a failed write, so the descriptor is always released, and a failing
    // close also fails the write.
    ok = ::close(fd) == 0 && ok;
    // rename never follows a link at the target: one put there meanwhile is
    // replaced, not written through.
    int renameErr = 0;
    if (ok && ::rename(temp.constData(), target.constData()) != 0) {
        renameErr = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.constData());
        return fail(renameErr ? errorOf(renameErr) : StoreError::WriteFailed);
    }
    syncFolder(path);
    return true;
}

// O_NOFOLLOW makes a symbolic link fail to open. fstat on the open descriptor then refuses FIFOs,
// devices and folders, and O_NONBLOCK keeps the open of a FIFO from blocking. opened tells a
// missing or refused file apart from an empty one.
QByteArray readAll(const QString& path, bool* opened)
{
    if (opened) *opened = false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return QByteArray();
    struct stat st
    {
    };
    QFile file;
    // On success the QFile owns fd and closes it. On failure the descriptor is closed here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QByteArray();
    }
    if (opened) *opened = true;
    return file.readAll();
}

// Copies path to the first free name among path + suffix, then .1, .2 and so on, with private
// permissions. Returns that name, or empty when path is not a regular file or the copy fails.
QString backupCopy(const QString& path, const QString& suffix)
{
    if (!isRegularFile(path)) return QString();
    const QString target = freeName(path + suffix);
    if (target.isEmpty() || !QFile::copy(path, target)) return QString();
    PrivatePaths::restrictFile(target);
    return target;
}

// Works like backupCopy but renames, so path is gone afterwards.
QString backupMove(const QString& path, const QString& suffix)
{
    if (!isRegularFile(path)) return QString();
    const QString target = freeName(path + suffix);
    if (target.isEmpty() || !QFile::rename(path, target)) return QString();
    PrivatePaths::restrictFile(target);
    return target;
}

// Counts removals among base and base.1 to base.999, the names freeName hands out. A gap in the
// numbering is skipped rather than ending the walk.
int removeBackups(const QString& base)
{
    int count = 0;
    if (occupied(base) && secureRemove(base)) ++count;
    for (int n = 1; n <= 999; ++n) {
        const QString name = base + QLatin1Char('.') + QString::number(n);
        if (occupied(name) && secureRemove(name)) ++count;
    }
    return count;
}

// The result only says whether the name was unlinked. Zeroing is attempted first, and its failure
// does not change the result.
bool secureRemove(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st
    {
    };
    if (::lstat(p.constData(), &st) != 0) return false;
    // Only the file that lstat saw, and only when no other name shares its data:
    // a link (symbolic or hard) must never get its target overwritten.
    if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
        const int fd = ::open(p.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            struct stat now
            {
            };
            // Checks that the opened file is the same inode lstat saw, so a file swapped in
            // between the two calls is not overwritten.
            if (::fstat(fd, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino && S_ISREG(now.st_mode)) {
                static const char zeros[4096] = {};
                off_t left = st.st_size;
                while (left > 0) {
                    // Writes zeros in chunks of up to 4096 bytes over the size lstat reported. A
                    // short-circuiting error or a zero-byte write ends the loop.
                    const ssize_t n = ::write(fd, zeros, left < 4096 ? static_cast<size_t>(left) : sizeof zeros);
                    if (n <= 0) break;
                    left -= n;
                }
                ::fsync(fd);
            }
            ::close(fd);
        }
    }
    return ::unlink(p.constData()) == 0;
}

// Hidden and System are listed too, so save copies of a dot-named data file and dangling links are
// seen before isForeignEntry filters them.
QStringList saveLeftovers(const QString& path)
{
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QLatin1Char('.');
    const QDir folder(info.absolutePath());
    QStringList found;
    // Names are matched here rather than by a name filter: QDir turns a filter
    // into a regular expression, compiled on every call (each start-up).
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!name.startsWith(prefix) || !isSaveSuffix(name.mid(prefix.size()))) continue;
        // Only this user's regular files: a link or anything else is not ours.
        const QString candidate = folder.filePath(name);
        if (!PrivatePaths::isForeignEntry(candidate)) found << candidate;
    }
    return found;
}

int removeSaveLeftovers(const QString& path)
{
    int removed = 0;
    for (const QString& leftover : saveLeftovers(path))
        if (secureRemove(leftover)) ++removed;
    return removed;
}

} // namespace CryptoBox
