#pragma once

#include "storage/passwordstore.h"

#include <QList>
#include <QString>
#include <QUrl>

// Filling a saved login into the login form of an https page.
namespace LoginFill {

// The only saved login for the page's host and port; none for a page that is
// not https, or when several users are saved for it (the user then picks).
const SavedLogin* pick(const QList<SavedLogin>& logins, const QUrl& url);

// The script that fills `login` into the page's main frame, but only while
// its document is still of the page's origin.
QString script(const SavedLogin& login, const QUrl& url);

} // namespace LoginFill
