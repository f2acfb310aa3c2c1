// Arbitrary bytes as the vault's decrypted login list: the reader never
// crashes, reads every list that Qt's own JSON reader reads (the vault was
// written and read with it before), and what it writes reads back the same.
#include "storage/loginrows.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), int(size));
    QList<SavedLogin> rows;
    const bool ok = LoginRows::fromJson(json, rows);

    QJsonParseError error{};
    const QJsonDocument qt = QJsonDocument::fromJson(json, &error);
    if (error.error == QJsonParseError::NoError && qt.isArray() && (!ok || rows.size() != qt.array().size()))
        __builtin_trap();
    if (!ok) return 0;

    QList<SavedLogin> again;
    if (!LoginRows::fromJson(LoginRows::toJson(rows), again) || again.size() != rows.size()) __builtin_trap();
    for (int i = 0; i < rows.size(); ++i) {
        if (again[i].host != rows[i].host || again[i].user != rows[i].user || again[i].password != rows[i].password)
            __builtin_trap();
    }
    return 0;
}
