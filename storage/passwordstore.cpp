#include "storage/passwordstore.h"

#include "storage/cryptobox.h"
#include "storage/datalock.h"
#include "storage/loginrows.h"
#include "storage/privatepaths.h"

#include <QFileInfo>
#include <QtEndian>

namespace {

// The key-derivation label of the login list, fixed for the life of the format.
const QByteArray kVaultLabel = QByteArrayLiteral("vesk/vault");

constexpr int kHeader35 = 35;
constexpr int kHeader95 = 95;
constexpr int kWrappedLength = 60;
constexpr int kV2MinLength = kHeader95 + CryptoBox::kBoxOverhead;
constexpr int kV1SaltEnd = 21;
constexpr int kV1MinLength = kV1SaltEnd + CryptoBox::kBoxOverhead;
constexpr int kV1Iterations = 200000;
constexpr int kSaltLength = 16;

// A UTF-8 copy of a password that is wiped on every way out of a scope.
struct SecretBytes
{
    explicit SecretBytes(const QString& text) : bytes(text.toUtf8()) {}
    ~SecretBytes() { CryptoBox::wipe(bytes); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    QByteArray bytes;
};

void wipeLogins(QList<SavedLogin>& list)
{
    for (SavedLogin& login : list)
        CryptoBox::wipe(login.password);
    list.clear();
}

quint32 be32(const QByteArray& bytes, int at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

void appendBe32(QByteArray& bytes, quint32 value)
{
    char buf[4];
    qToBigEndian(value, buf);
    bytes.append(buf, 4);
}

// Opens the login list of a VESK2 file with the master key alone; works for
// any header under the same master key, e.g. after another process re-keyed.
bool openLogins(const SecureKey& master, const QByteArray& file, QList<SavedLogin>& list)
{
    if (file.size() < kV2MinLength || !file.startsWith("VESK2")) return false;
    SecureKey dataKey;
    if (!CryptoBox::hkdf(master, kVaultLabel, dataKey)) return false;
    QByteArray json;
    if (!CryptoBox::open(dataKey, file.mid(kHeader95), file.left(kHeader95), &json)) return false;
    QList<SavedLogin> rows;
    const bool ok = LoginRows::fromJson(json, rows);
    CryptoBox::wipe(json);
    if (ok) {
        wipeLogins(list);
        list = rows;
    }
    return ok;
}

} // namespace

PasswordStore::PasswordStore(const QString& path, bool light) : vaultPath(path), lightKdf(light)
{
    // The folder is made by the first write (DataLock, CryptoBox), not here:
    // a session that never saves leaves no data folder behind.
    PrivatePaths::restrictFile(vaultPath);
    DataLock::removeAbandoned(vaultPath, {vaultPath});
}

PasswordStore::~PasswordStore()
{
    wipeState();
}

bool PasswordStore::exists() const
{
    return PrivatePaths::occupied(vaultPath);
}

bool PasswordStore::looksLikeVault(const QByteArray& bytes)
{
    return bytes.startsWith("VESK1") || bytes.startsWith("VESK2");
}

QList<SavedLogin> PasswordStore::all() const
{
    return unlocked ? logins : QList<SavedLogin>();
}

bool PasswordStore::unlock(const QString& password)
{
    wipeState();
    lastError = StoreError::None;
    if (PrivatePaths::isForeignEntry(vaultPath)) {
        lastError = StoreError::Link;
        return false;
    }
    const SecretBytes pw(password);
    bool opened = false;
    QByteArray file = CryptoBox::readAll(vaultPath, &opened);
    if (!opened) return false;

    bool ok = false;
    if (file.startsWith("VESK2")) {
        ok = unlockV2(file, pw.bytes);
        if (ok) CryptoBox::removeBackups(vaultPath + QStringLiteral(".vesk1.bak"));
    } else if (file.startsWith("VESK1")) {
        ok = unlockV1(file, pw.bytes) && upgradeV1(file);
        if (!ok) {
            // Another process may have upgraded it a moment ago.
            const QByteArray now = CryptoBox::readAll(vaultPath, &opened);
            if (opened && now != file && now.startsWith("VESK2")) {
                wipeState();
                ok = unlockV2(now, pw.bytes);
            }
        }
        if (ok) file = CryptoBox::readAll(vaultPath);
    }
    if (!ok) {
        wipeState();
        return false;
    }
    unlocked = true;
    knownStamp = DataLock::stamp(file, true);
    return true;
}

bool PasswordStore::unlockV2(const QByteArray& file, const QByteArray& password)
{
    if (file.size() < kV2MinLength || file.at(5) != 0x02) return false;
    CryptoBox::KdfParams params;
    params.kdf = static_cast<std::uint8_t>(file.at(6));
    if (params.kdf != CryptoBox::kKdfArgon2id && params.kdf != CryptoBox::kKdfPbkdf2) return false;
    params.memoryKiB = be32(file, 7);
    params.iterations = be32(file, 11);
    params.lanes = be32(file, 15);
    const QByteArray salt = file.mid(19, kSaltLength);

    SecureKey kek;
    if (!CryptoBox::deriveKey(password, salt, params, kek)) return false;
    QByteArray master;
    if (!CryptoBox::open(kek, file.mid(kHeader35, kWrappedLength), file.left(kHeader35), &master)) return false;
    const bool keyOk =
        master.size() == CryptoBox::kKeyLength && masterKey.assign(master.constData(), static_cast<int>(master.size()));
    CryptoBox::wipe(master);
    if (!keyOk || !openLogins(masterKey, file, logins)) return false;
    header = file.left(kHeader95);
    return true;
}

bool PasswordStore::unlockV1(const QByteArray& file, const QByteArray& password)
{
    if (file.size() < kV1MinLength) return false;
    SecureKey key;
    if (!CryptoBox::pbkdf2(password, file.mid(5, kSaltLength), kV1Iterations, key)) return false;
    QByteArray json;
    if (!CryptoBox::open(key, file.mid(kV1SaltEnd), QByteArray(), &json)) return false;
    const bool parsed = LoginRows::fromJson(json, logins);
    CryptoBox::wipe(json);
    if (!parsed) return false;

    // The VESK2 form under a fresh master key and the same password; derived
    // before upgradeV1 takes the lock, so that no save elsewhere waits for it.
    unsigned char* m = masterKey.resize(CryptoBox::kKeyLength);
    if (!m || !CryptoBox::randomBytes(m, CryptoBox::kKeyLength)) return false;
    return buildHeader(password);
}

// Replaces the VESK1 file just read by its VESK2 form, unless another process
// changed it meanwhile.
bool PasswordStore::upgradeV1(const QByteArray& file)
{
    DataLock guard(vaultPath);
    if (!guard.held()) {
        lastError = guard.failure();
        return false;
    }
    bool opened = false;
    if (CryptoBox::readAll(vaultPath, &opened) != file || !opened) return false;
    const QString backup = CryptoBox::backupCopy(vaultPath, QStringLiteral(".vesk1.bak"));
    if (backup.isEmpty()) return false;
    unlocked = true;
    // Settings and bookmarks get sealed under this master key next: it must be
    // on disk, or the next start could open none of them.
    if (!persist()) {
        CryptoBox::secureRemove(backup);
        unlocked = false;
        return false;
    }
    return true;
}

bool PasswordStore::create(const QString& password)
{
    wipeState();
    lastError = PrivatePaths::isForeignEntry(vaultPath) ? StoreError::Link : StoreError::None;
    if (exists()) return false;
    const SecretBytes pw(password);
    // Derived before the lock is taken, so that no save elsewhere waits for it.
    unsigned char* m = masterKey.resize(CryptoBox::kKeyLength);
    if (!m || !CryptoBox::randomBytes(m, CryptoBox::kKeyLength) || !buildHeader(pw.bytes)) {
        wipeState();
        return false;
    }
    DataLock guard(vaultPath);
    // A vault that another process created meanwhile is never overwritten.
    if (!guard.held() || exists()) {
        lastError = guard.failure();
        wipeState();
        return false;
    }
    unlocked = true;
    if (!persist()) {
        wipeState();
        return false;
    }
    return true;
}

void PasswordStore::lock()
{
    wipeState();
}

bool PasswordStore::buildHeader(const QByteArray& password)
{
    const CryptoBox::KdfParams params = CryptoBox::defaultKdf(lightKdf);
    const QByteArray salt = CryptoBox::randomBytes(kSaltLength);
    if (salt.size() != kSaltLength) return false;

    QByteArray h35 = QByteArrayLiteral("VESK2");
    h35.append(char(0x02));
    h35.append(static_cast<char>(params.kdf));
    appendBe32(h35, params.memoryKiB);
    appendBe32(h35, params.iterations);
    appendBe32(h35, params.lanes);
    h35.append(salt);

    SecureKey kek;
    if (!CryptoBox::deriveKey(password, salt, params, kek)) return false;
    QByteArray master(reinterpret_cast<const char*>(masterKey.data()), masterKey.size());
    const QByteArray wrapped = CryptoBox::seal(kek, master, h35);
    CryptoBox::wipe(master);
    if (wrapped.size() != kWrappedLength) return false;
    header = h35 + wrapped;
    return true;
}

bool PasswordStore::persist()
{
    if (!unlocked || header.size() != kHeader95) return false;
    SecureKey dataKey;
    if (!CryptoBox::hkdf(masterKey, kVaultLabel, dataKey)) return false;
    QByteArray json = LoginRows::toJson(logins);
    const QByteArray box = CryptoBox::seal(dataKey, json, header);
    CryptoBox::wipe(json);
    if (box.isEmpty()) return false;
    const QByteArray file = header + box;
    if (!CryptoBox::writeAtomic(vaultPath, file, &lastError)) return false;
    knownStamp = DataLock::stamp(file, true);
    // Every caller holds the data lock.
    CryptoBox::removeSaveLeftovers(vaultPath);
    return true;
}

// Before a change: if another process saved the vault since this one read it,
// start from its logins (and its header, should it have changed the password).
bool PasswordStore::catchUpWithDisk()
{
    if (PrivatePaths::isForeignEntry(vaultPath)) {
        lastError = StoreError::Link;
        return false;
    }
    bool opened = false;
    const QByteArray file = CryptoBox::readAll(vaultPath, &opened);
    if (!opened) return !exists(); // removed meanwhile: this process writes it anew
    if (DataLock::stamp(file, true) == knownStamp) return true;
    // A vault this master key cannot open (another vault was imported) is left alone.
    if (!openLogins(masterKey, file, logins)) return false;
    header = file.left(kHeader95);
    knownStamp = DataLock::stamp(file, true);
    return true;
}

bool PasswordStore::upsert(const SavedLogin& login)
{
    if (!unlocked) return false;
    DataLock guard(vaultPath);
    lastError = guard.failure();
    if (!guard.held() || !catchUpWithDisk()) return false;
    for (SavedLogin& entry : logins) {
        if (entry.host == login.host && entry.user == login.user) {
            CryptoBox::wipe(entry.password);
            entry.password = login.password;
            return persist();
        }
    }
    logins.append(login);
    return persist();
}

bool PasswordStore::removeHost(const QString& host)
{
    if (!unlocked) return false;
    DataLock guard(vaultPath);
    lastError = guard.failure();
    if (!guard.held() || !catchUpWithDisk()) return false;
    for (auto it = logins.begin(); it != logins.end();) {
        if (it->host == host) {
            CryptoBox::wipe(it->password);
            it = logins.erase(it);
        } else {
            ++it;
        }
    }
    return persist();
}

bool PasswordStore::changeMasterPassword(const QString& current, const QString& newPassword)
{
    if (unlocked) {
        PasswordStore check(vaultPath, lightKdf);
        if (!check.unlock(current)) return false;
    } else if (!unlock(current)) {
        return false;
    }
    // The new header is derived before the lock is taken, so that no save
    // elsewhere waits for the key derivation.
    const QByteArray previous = header;
    {
        const SecretBytes pw(newPassword);
        if (!buildHeader(pw.bytes)) {
            header = previous;
            return false;
        }
    }
    const QByteArray fresh = header;
    header = previous;
    DataLock guard(vaultPath);
    lastError = guard.failure();
    if (!guard.held() || !catchUpWithDisk()) return false;
    const QByteArray onDisk = header; // another process's change of password, if any
    header = fresh;
    if (persist()) return true;
    header = onDisk;
    return false;
}

bool PasswordStore::subkey(const QByteArray& info, SecureKey& out) const
{
    if (!unlocked || masterKey.isEmpty()) return false;
    return CryptoBox::hkdf(masterKey, info, out);
}

void PasswordStore::wipeState()
{
    masterKey.clear();
    CryptoBox::wipe(header);
    wipeLogins(logins);
    unlocked = false;
    knownStamp.clear();
}
