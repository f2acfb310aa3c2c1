#include "window/pagescripts.h"

#include "browser/blocklist.h"
#include "browser/elementhiding.h"
#include "ui/i18n.h"

#include <QJsonArray>
#include <QJsonDocument>

QString qrcLangJs()
{
    return QStringLiteral("if (window.veskApplyLang) window.veskApplyLang('%1');").arg(I18n::currentLang());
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

QString jsString(const QString& text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    QString literal = QString::fromUtf8(json.mid(1, json.size() - 2));
    literal.replace(QChar(0x2028), QLatin1String("\\u2028"));
    literal.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return literal;
}
