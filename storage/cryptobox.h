#pragma once

#include "storage/storeerror.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

class SecureKey;

// Key derivation, subkeys, authenticated sealing and safe private file writes.
// Failures are values: false, an empty array or an empty string.
namespace CryptoBox {

struct KdfParams
{
    std::uint8_t kdf = 0; // 1 = Argon2id, 2 = PBKDF2-HMAC-SHA256
    std::uint32_t memoryKiB = 0;
    std::uint32_t iterations = 0;
    std::uint32_t lanes = 0;
};

constexpr std::uint8_t kKdfArgon2id = 1;
constexpr std::uint8_t kKdfPbkdf2 = 2;
constexpr int kKeyLength = 32;
constexpr int kNonceLength = 12;
constexpr int kTagLength = 16;
constexpr int kBoxOverhead = kNonceLength + kTagLength;

bool argon2Available();
KdfParams defaultKdf(bool light);
bool kdfParamsSane(const KdfParams& params);
bool deriveKey(const QByteArray& password, const QByteArray& salt, const KdfParams& params, SecureKey& out);
bool pbkdf2(const QByteArray& password, const QByteArray& salt, int iterations, SecureKey& out);
bool hkdf(const SecureKey& key, const QByteArray& info, SecureKey& out);

bool randomBytes(void* buffer, int count);
QByteArray randomBytes(int count);

QByteArray seal(const SecureKey& key, const QByteArray& plaintext, const QByteArray& aad);
bool open(const unsigned char* key32, const QByteArray& box, const QByteArray& aad, QByteArray* out = nullptr);
bool open(const SecureKey& key, const QByteArray& box, const QByteArray& aad, QByteArray* out = nullptr);

QByteArray sealFile(const SecureKey& key, const QByteArray& label, const QByteArray& payload);
bool openFile(const SecureKey& key, const QByteArray& label, const QByteArray& fileBytes, QByteArray* out = nullptr);
bool isSealedFile(const QByteArray& bytes);

void wipe(QByteArray& bytes);
void wipe(QString& text);

// Writes a private copy named path + "." + six letters or digits, then renames
// it over path. A link at path is refused, never written through.
bool writeAtomic(const QString& path, const QByteArray& data, StoreError* error = nullptr);
// Reads a regular file; a link is not followed (it reads as not opened).
QByteArray readAll(const QString& path, bool* opened = nullptr);
QString backupCopy(const QString& path, const QString& suffix);
QString backupMove(const QString& path, const QString& suffix);
int removeBackups(const QString& base);
bool secureRemove(const QString& path);
// The copies that writes to path left behind when the process died before the
// rename: this user's regular files named path + "." + six letters or digits.
QStringList saveLeftovers(const QString& path);
// Removes them; only while holding path's data lock.
int removeSaveLeftovers(const QString& path);

// Test seam: report Argon2id as missing so that the PBKDF2 preset is chosen for
// new keys. Existing Argon2id files still open.
void setArgon2ForcedUnavailable(bool forced);

} // namespace CryptoBox
