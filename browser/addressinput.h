#pragma once

#include <QString>
#include <QUrl>

// What the address bar makes of typed text. Only text that plainly names a
// web address opens as one; everything else is searched, so a single word
// never turns into a DNS look-up of that word.
namespace AddressInput {

// The http(s) address the text names, or an empty QUrl when it is a search.
QUrl webAddress(const QString& typed);

// The https form of an http address; the http default port 80 is dropped.
QUrl upgradedToHttps(const QUrl& url);

} // namespace AddressInput
