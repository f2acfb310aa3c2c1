#pragma once

#include "storage/passwordstore.h"

#include <QByteArray>
#include <QList>

// The JSON text of the vault's login list, [{"host":…,"user":…,"password":…}],
// read and written without Qt's JSON containers: those keep copies of every
// password in memory that is freed unwiped. Every buffer of this code that
// held a password is wiped before it is freed; the caller wipes the text.
namespace LoginRows {

QByteArray toJson(const QList<SavedLogin>& logins);

// Any JSON array is accepted, as the vault always accepted it: an element that
// is no object is an empty row, keys other than the three are skipped, a value
// that is no string reads as empty. False for text that is no JSON array.
bool fromJson(const QByteArray& json, QList<SavedLogin>& logins);

} // namespace LoginRows
