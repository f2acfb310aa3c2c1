#include "window/pagescripts.h"

#include "browser/blocklist.h"
#include "browser/elementhiding.h"
#include "ui/i18n.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Rebuilds the pins from the rows as plain text and attributes, never as
// markup. A page without the container is left alone; the pins section is
// shown only while it holds links. The window checked the page's address
// before sending this, but a navigation may have replaced the page since:
// only a built-in page gets the bookmarks.
const char kPinsScript[] = R"JS((function (rows) {
  if (location.protocol !== 'qrc:') return;
  var box = document.getElementById('pins');
  if (!box) return;
  while (box.firstChild) box.removeChild(box.firstChild);
  rows.forEach(function (row, i) {
    var a = document.createElement('a');
    a.setAttribute('href', row.u);
    a.textContent = row.t;
    a.style.animationDelay = (i * 25) + 'ms';
    box.appendChild(a);
  });
  var section = box.closest('.pins');
  if (section) section.hidden = rows.length === 0;
}))JS";

} // namespace

QString qrcLangJs()
{
    return QStringLiteral("if (window.veskApplyLang) window.veskApplyLang('%1');").arg(I18n::currentLang());
}

QString qrcPresenceJs(bool active)
{
    return QStringLiteral("if (window.veskSetActive) window.veskSetActive(%1);")
        .arg(active ? QLatin1String("true") : QLatin1String("false"));
}

QString qrcFilterStateJs(bool listsOn)
{
    const BlockList* rules = listsOn ? BlockList::ubolIfReady() : nullptr;
    const ElementHiding* hiding = listsOn ? ElementHiding::processIfReady() : nullptr;
    return QStringLiteral("if (window.veskFilterState) window.veskFilterState({on: %1, hosts: %2, patterns: %3, "
                          "hiding: %4});")
        .arg(listsOn ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(rules ? rules->simpleCount() + rules->ruleCount() : -1)
        .arg(rules ? rules->patternCount() : -1)
        .arg(hiding ? hiding->genericCount() + hiding->specificCount() : -1);
}

QString pinsScript(const QJsonArray& rows)
{
    const QString json = QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact));
    return QLatin1String(kPinsScript) + QLatin1Char('(') + json + QStringLiteral(");");
}
