#include "window/loginfill.h"

#include "window/pagescripts.h"

namespace {

// A saved host may carry a port ("example.org:8443"); without one it stands
// for the default https port only.
bool loginMatches(const QString& saved, const QString& pageHost, int pagePort)
{
    QString host = saved;
    int port = 443;
    const int colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && host.indexOf(QLatin1Char(':')) == colon) {
        bool ok = false;
        const int p = host.mid(colon + 1).toInt(&ok);
        if (ok) {
            port = p;
            host.truncate(colon);
        }
    }
    return port == pagePort && host.compare(pageHost, Qt::CaseInsensitive) == 0;
}

// Fills the user name and password into the login form of the main frame,
// but only while the document is still the https page the login is for. The
// user field is the nearest text or e-mail field before the password field in
// the same form, preferring one marked as a user name.
const char kFillScript[] = R"JS((function (user, pass, origin) {
  if (location.origin !== origin) return;
  var pw = document.querySelector('input[type=password]');
  if (!pw) return;
  var scope = pw.form ? Array.prototype.slice.call(pw.form.elements)
      : Array.prototype.filter.call(document.querySelectorAll('input'), function (e) { return !e.form; });
  var before = scope.slice(0, scope.indexOf(pw));
  var textual = function (e) { return e.tagName === 'INPUT' && (e.type === 'text' || e.type === 'email'); };
  var named = function (e) {
    return e.type === 'email' || (e.getAttribute('autocomplete') || '').toLowerCase() === 'username' ||
        (e.getAttribute('name') || '').toLowerCase().indexOf('user') >= 0;
  };
  var field = null, nearest = null;
  for (var i = before.length - 1; i >= 0; --i) {
    if (!textual(before[i])) continue;
    if (!nearest) nearest = before[i];
    if (named(before[i])) { field = before[i]; break; }
  }
  field = field || nearest;
  var put = function (el, value) {
    el.value = value;
    el.dispatchEvent(new Event('input', {bubbles: true}));
  };
  if (field) put(field, user);
  put(pw, pass);
}))JS";

} // namespace

namespace LoginFill {

const SavedLogin* pick(const QList<SavedLogin>& logins, const QUrl& url)
{
    if (url.scheme() != QLatin1String("https")) return nullptr;
    const QString host = url.host(QUrl::FullyDecoded);
    if (host.isEmpty()) return nullptr;
    const int port = url.port(443);
    const SavedLogin* match = nullptr;
    for (const SavedLogin& login : logins) {
        if (!loginMatches(login.host, host, port)) continue;
        if (match) return nullptr; // several users for this site: the user picks
        match = &login;
    }
    return match;
}

QString script(const SavedLogin& login, const QUrl& url)
{
    QUrl origin = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    if (origin.port() == 443) origin.setPort(-1);
    // Concatenated, never substituted: a user name must not be able to pull
    // the password (or anything else) into another place in the script.
    return QLatin1String(kFillScript) + QLatin1Char('(') + jsString(login.user) + QLatin1Char(',') +
           jsString(login.password) + QLatin1Char(',') + jsString(origin.toString(QUrl::FullyEncoded)) +
           QStringLiteral(");");
}

} // namespace LoginFill
