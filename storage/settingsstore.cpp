/*
 * Loads and saves VeskSettings through QSettings. The switches and preferences always go to the
 * plain file. The five sensitive strings go there only until settings.bin exists or a key is held;
 * after that they live sealed in settings.bin under a vault subkey. unlockSensitive takes that
 * key, reads or creates settings.bin, and then removes the plain copies; lockSensitive forgets the
 * key. baseline lets each sealed write merge with a newer settings.bin written by another process.
 */
#include "storage/settingsstore.h"

#include "storage/cryptobox.h"
#include "storage/datalock.h"
#include "storage/privatepaths.h"
#include "storage/searchtemplate.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

// The eleven plain switches, in the order they are stored.
struct BoolKey
{
    const char* key;
    bool VeskSettings::*field;
};

// load and save both walk this table through member pointers, so one entry here makes a switch
// both read and written. When the key is missing, load keeps the struct's default.
const BoolKey kBoolKeys[] = {
    {"savePasswords", &VeskSettings::savePasswords},
    {"bookmarksEnabled", &VeskSettings::bookmarksEnabled},
    {"showBookmarksOnHome", &VeskSettings::showBookmarksOnHome},
    {"clearCookiesOnExit", &VeskSettings::clearCookiesOnExit},
    {"clearCacheOnExit", &VeskSettings::clearCacheOnExit},
    {"blockPopups", &VeskSettings::blockPopups},
    {"keepLogins", &VeskSettings::keepLogins},
    {"autofillLogins", &VeskSettings::autofillLogins},
    {"httpsOnly", &VeskSettings::httpsOnly},
    {"veskFilter", &VeskSettings::veskFilter},
    {"ubolLists", &VeskSettings::ubolLists},
};

// These keys are no longer read; each save deletes them from the plain file.
const char* const kRetiredKeys[] = {"useTorForAnon", "torHost", "torPort"};

QString downloadLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

// The same string names the settings subkey in VaultSession.
const QByteArray kSealedLabel = QByteArrayLiteral("vesk/settings");

// The five sensitive fields, in the order of SettingsStore::sensitiveKeys().
QString VeskSettings::*const kSensitiveFields[] = {&VeskSettings::filterExtra, &VeskSettings::filterAllow,
                                                   &VeskSettings::searchTemplate, &VeskSettings::searchEngine,
                                                   &VeskSettings::downloadDir};

// Entry i matches sensitiveKeys().at(i) and baseline.at(i), and writeSealedLocked depends on that
// shared order.
QStringList sensitiveValues(const VeskSettings& s)
{
    QStringList values;
    for (QString VeskSettings::*field : kSensitiveFields)
        values << s.*field;
    return values;
}

// The payload of settings.bin, or false when the key does not open the file.
bool readSealed(const SecureKey& key, const QString& path, QJsonObject* object, bool* isObject)
{
    QByteArray plain;
    // False covers any file that does not open under this key, so the caller cannot tell a wrong
    // key from a damaged file.
    if (!CryptoBox::openFile(key, kSealedLabel, CryptoBox::readAll(path), &plain)) return false;
    const QJsonDocument doc = QJsonDocument::fromJson(plain);
    CryptoBox::wipe(plain);
    *object = doc.object();
    if (isObject) *isObject = doc.isObject();
    return true;
}

} // namespace

VeskSettings VeskSettings::defaults()
{
    VeskSettings s;
    s.searchTemplate = SearchTemplate::ddg();
    s.downloadDir = downloadLocation();
    return s;
}

SettingsStore::SettingsStore()
    : QSettings(PrivatePaths::settingsFormat(), QSettings::UserScope, QStringLiteral("Vesk"),
                QStringLiteral("VeskBrowser")),
      sealedFile(PrivatePaths::dataDir() + QStringLiteral("/settings.bin"))
{
}

const QStringList& SettingsStore::sensitiveKeys()
{
    static const QStringList keys{QStringLiteral("filterExtra"), QStringLiteral("filterAllow"),
                                  QStringLiteral("searchTemplate"), QStringLiteral("searchEngine"),
                                  QStringLiteral("downloadDir")};
    return keys;
}

bool SettingsStore::hasSealed() const
{
    return QFileInfo::exists(sealedFile);
}

VeskSettings SettingsStore::load() const
{
    // Starting from defaults means a missing key keeps its default: searchTemplate falls back to
    // ddg() and downloadDir to the download location.
    VeskSettings s = VeskSettings::defaults();
    for (const BoolKey& b : kBoolKeys)
        s.*b.field = value(QLatin1String(b.key), s.*b.field).toBool();

    // When settings.bin exists, the five fields keep their defaults here. sensitiveLocked then
    // stops save from writing them anywhere.
    s.sensitiveLocked = hasSealed();
    if (!s.sensitiveLocked) {
        s.filterExtra = value(QStringLiteral("filterExtra")).toString();
        s.filterAllow = value(QStringLiteral("filterAllow")).toString();
        s.searchTemplate = value(QStringLiteral("searchTemplate"), s.searchTemplate).toString();
        // A known stored identifier is kept. A file with a searchTemplate but no searchEngine gets
        // the engine detected from that template.
        s.searchEngine =
            SearchTemplate::engineOrDetect(value(QStringLiteral("searchEngine")).toString(), s.searchTemplate);
        s.downloadDir = value(QStringLiteral("downloadDir"), s.downloadDir).toString();
    }

    s.language = value(QStringLiteral("language"), QStringLiteral("system")).toString();
    const QString theme = value(QStringLiteral("theme")).toString();
    // Any other theme, including a missing one, becomes vesk.
    s.theme = (theme == QLatin1String("system") || theme == QLatin1String("light")) ? theme : QStringLiteral("vesk");

    s.lowRamMode = value(QStringLiteral("lowRamMode"), false).toBool();
    s.extensionsOn = value(QStringLiteral("extensionsOn"), false).toBool();
    s.enabledExtensions = value(QStringLiteral("enabledExtensions")).toStringList();
    s.lockBookmarks = value(QStringLiteral("lockBookmarks"), true).toBool();
    // A hand-edited value that is not a number keeps the default rather than
    // reading as 0, which would switch auto-lock off.
    bool isNumber = false;
    const int minutes = value(QStringLiteral("autoLockMinutes"), 15).toInt(&isNumber);
    // The value is kept within 0 to 720 minutes. For example, 1000 becomes 720, -5 becomes 0, and
    // "abc" gives 15.
    s.autoLockMinutes = isNumber ? qBound(0, minutes, 720) : 15;
    s.lockOnSleep = value(QStringLiteral("lockOnSleep"), true).toBool();

    // mkpath also succeeds when the folder already exists.
    if (!s.downloadDir.isEmpty()) QDir().mkpath(s.downloadDir);
    // keepLogins wins over clearCookiesOnExit in the loaded record.
    if (s.keepLogins) s.clearCookiesOnExit = false;
    return s;
}

void SettingsStore::save(const VeskSettings& s)
{
    for (const BoolKey& b : kBoolKeys)
        setValue(QLatin1String(b.key), s.*b.field);

    // The plain file loses the five keys once a sealed file exists, a key is held, or the record
    // holds placeholders. They are sealed only when the key is held and the record holds real
    // values. With sensitiveLocked set, settings.bin is left untouched.
    if (hasSealed() || !sealedKey.isEmpty() || s.sensitiveLocked) {
        removeSensitiveKeys();
        if (!sealedKey.isEmpty() && !s.sensitiveLocked) writeSealed(s);
    } else {
        setValue(QStringLiteral("filterExtra"), s.filterExtra);
        setValue(QStringLiteral("filterAllow"), s.filterAllow);
        setValue(QStringLiteral("searchTemplate"), s.searchTemplate);
        setValue(QStringLiteral("searchEngine"), s.searchEngine);
        setValue(QStringLiteral("downloadDir"), s.downloadDir);
    }
    for (const char* key : kRetiredKeys)
        remove(QLatin1String(key));

    setValue(QStringLiteral("language"), s.language);
    setValue(QStringLiteral("theme"), s.theme);
    setValue(QStringLiteral("lowRamMode"), s.lowRamMode);
    setValue(QStringLiteral("extensionsOn"), s.extensionsOn);
    setValue(QStringLiteral("enabledExtensions"), s.enabledExtensions);
    setValue(QStringLiteral("lockBookmarks"), s.lockBookmarks);
    setValue(QStringLiteral("autoLockMinutes"), s.autoLockMinutes);
    setValue(QStringLiteral("lockOnSleep"), s.lockOnSleep);

    // sync puts the file on disk before its permissions are restricted.
    sync();
    PrivatePaths::restrictFile(fileName());
}

void SettingsStore::removeSensitiveKeys()
{
    for (const QString& key : sensitiveKeys())
        remove(key);
}

bool SettingsStore::writeSealed(const VeskSettings& settings)
{
    // Nothing is written unless the DataLock on settings.bin is held.
    DataLock guard(sealedFile);
    return guard.held() && writeSealedLocked(settings);
}

bool SettingsStore::writeSealedLocked(const VeskSettings& settings)
{
    QStringList values = sensitiveValues(settings);
    // This is a merge with the copy on disk. A file that fails to open under the held key is left
    // as it is, and false is returned.
    if (hasSealed()) {
        QJsonObject onDisk;
        // settings.bin under a key this window does not hold (another vault was
        // imported elsewhere) is not ours to overwrite.
        if (!readSealed(sealedKey, sealedFile, &onDisk, nullptr)) return false;
        // When baseline has no entries, as right after a lock, the merge is skipped and this
        // window's values are written as they stand.
        if (baseline.size() == values.size()) {
            for (int i = 0; i < values.size(); ++i) {
                const QJsonValue theirs = onDisk.value(sensitiveKeys().at(i));
                // For example, this window read template A, so baseline is A, and still holds A
                // while another process wrote B. A equals its baseline, so B is kept. Had this
                // window changed it to C, C would be written.
                if (values.at(i) == baseline.at(i) && theirs.isString()) values[i] = theirs.toString();
            }
        }
    }
    QJsonObject object;
    for (int i = 0; i < values.size(); ++i)
        object.insert(sensitiveKeys().at(i), values.at(i));
    QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const QByteArray file = CryptoBox::sealFile(sealedKey, kSealedLabel, json);
    // The plaintext JSON is wiped once it is sealed. An empty sealed result counts as a failure,
    // just like a failed atomic write.
    CryptoBox::wipe(json);
    if (file.isEmpty() || !CryptoBox::writeAtomic(sealedFile, file)) return false;
    // baseline takes this window's values, not the merged ones. A value merged in from disk
    // therefore keeps winning until this window changes its own.
    baseline = sensitiveValues(settings);
    return true;
}

bool SettingsStore::unlockSensitive(const SecureKey& key, VeskSettings& settings)
{
    // The key is copied into the store's own SecureKey; a key longer than kCapacity fails here at
    // once.
    if (!sealedKey.assign(key.data(), key.size())) return false;
    baseline.clear();
    DataLock guard(sealedFile);
    // Without the lock, the copied key is dropped so the store stays locked.
    if (!guard.held()) {
        sealedKey.clear();
        return false;
    }

    if (hasSealed()) {
        QJsonObject o;
        bool isObject = false;
        if (readSealed(sealedKey, sealedFile, &o, &isObject)) {
            // The .plain.bak copies are removed only when a well-formed object was read.
            if (isObject) CryptoBox::removeBackups(fileName() + QStringLiteral(".plain.bak"));
            settings.filterExtra = o.value(QLatin1String("filterExtra")).toString();
            settings.filterAllow = o.value(QLatin1String("filterAllow")).toString();
            const QJsonValue templ = o.value(QLatin1String("searchTemplate"));
            // A missing or non-string template falls back to ddg().
            settings.searchTemplate = templ.isString() ? templ.toString() : SearchTemplate::ddg();
            settings.searchEngine = SearchTemplate::engineOrDetect(o.value(QLatin1String("searchEngine")).toString(),
                                                                   settings.searchTemplate);
            settings.downloadDir = o.value(QLatin1String("downloadDir")).toString();
            // An empty folder falls back to the download location, as in defaults().
            if (settings.downloadDir.isEmpty()) settings.downloadDir = downloadLocation();
            QDir().mkpath(settings.downloadDir);
            settings.sensitiveLocked = false;
            // settings.bin is not rewritten here, because what was just read is already sealed.
            baseline = sensitiveValues(settings);
            return true;
        }
        // Another vault's key or a damaged file: keep it aside, never lose it.
        // If it cannot be moved, write nothing and stay locked.
        if (CryptoBox::backupMove(sealedFile, QStringLiteral(".unreadable.bak")).isEmpty()) {
            sealedKey.clear();
            return false;
        }
    } else {
        // With no settings.bin yet, a plain file that still holds any sensitive key is synced and
        // copied to .plain.bak before those keys are removed below.
        bool plainValues = false;
        for (const QString& k : sensitiveKeys())
            plainValues = plainValues || contains(k);
        if (plainValues) {
            sync();
            CryptoBox::backupCopy(fileName(), QStringLiteral(".plain.bak"));
        }
    }

    // This seals what the record holds. That is either the plain values from load, or the defaults
    // load left when an unreadable settings.bin has just been moved aside.
    if (!writeSealedLocked(settings)) {
        sealedKey.clear();
        return false;
    }
    settings.sensitiveLocked = false;
    // The plain copies are removed only after settings.bin was written, so a failed write keeps
    // them.
    removeSensitiveKeys();
    sync();
    PrivatePaths::restrictFile(fileName());
    return true;
}

bool SettingsStore::lockSensitive(VeskSettings& settings)
{
    // The record keeps its decrypted values in memory; sensitiveLocked makes save leave them out
    // of both files.
    sealedKey.clear();
    baseline.clear();
    const bool sealed = hasSealed();
    // With no settings.bin, the record stays unlocked and the next save writes the five into the
    // plain file again.
    if (sealed) settings.sensitiveLocked = true;
    return sealed;
}
