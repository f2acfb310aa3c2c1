#include "window/pagescripts.h"

#include "ui/i18n.h"

#include <QJsonArray>
#include <QJsonDocument>

QString qrcLangJs()
{
    return QStringLiteral("if (window.veskApplyLang) window.veskApplyLang('%1');").arg(I18n::currentLang());
}

QString qrcPresenceJs(bool active)
{
    return QStringLiteral("if (window.veskSetActive) window.veskSetActive(%1);")
        .arg(active ? QLatin1String("true") : QLatin1String("false"));
}

QString jsString(const QString& text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    QString literal = QString::fromUtf8(json.mid(1, json.size() - 2));
    literal.replace(QChar(0x2028), QLatin1String("\\u2028"));
    literal.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return literal;
}
