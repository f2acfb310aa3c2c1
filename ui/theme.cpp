/*
 * Keeps the current theme id ("vesk", "light" or "system") and rewrites the dark palette's hex
 * colours for the other two themes. setCurrent normalizes the id, records the first id it is given
 * as the start theme, and tells Qt which colour scheme to use. qss() rewrites each six-digit hex
 * colour in a text; color(), setStyle(), iconSvg() and the page script all pass through it.
 * setStyle() and setIcon() store the unrewritten source on the widget as a property, so refresh()
 * can apply both again after a theme change.
 */
#include "ui/theme.h"

#include "compat/qt64compat.h"
#include "ui/svgiconengine.h"

#include <QAbstractButton>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QVariant>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWidget>

#include <cstdio>

namespace Theme {

namespace {

QString& currentId()
{
    // The id is "vesk" until setCurrent is first called.
    static QString id = QStringLiteral("vesk");
    return id;
}

QString hexOf(int r, int g, int b)
{
    const int rgb = (r << 16) | (g << 8) | b;
    return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

// Parses "#rrggbb"; false when the six digits are not all hex.
bool parseHex(const QString& hex, int* r, int* g, int* b)
{
    bool ok = false;
    // The six digits are read after the first character. A length other than seven characters
    // fails.
    const uint value = QStringView(hex).mid(1, 6).toUInt(&ok, 16);
    if (!ok || hex.size() != 7) return false;
    *r = int(value >> 16) & 0xff;
    *g = int(value >> 8) & 0xff;
    *b = int(value) & 0xff;
    return true;
}

// Accent, "ok" and "bad" tints have hand-picked light partners; greys follow a curve.
QString lightHex(const QString& hex)
{
    static const QHash<QString, QString> partners{
        {QStringLiteral("#e6c07b"), QStringLiteral("#a8741a")}, {QStringLiteral("#3a2a12"), QStringLiteral("#fbecc8")},
        {QStringLiteral("#453318"), QStringLiteral("#f6e0b0")}, {QStringLiteral("#f0d9a0"), QStringLiteral("#6e4c0e")},
        {QStringLiteral("#5a4320"), QStringLiteral("#e2c27a")}, {QStringLiteral("#6a5230"), QStringLiteral("#d4ad5c")},
        {QStringLiteral("#4a3f2a"), QStringLiteral("#ead9b0")}, {QStringLiteral("#1a1510"), QStringLiteral("#fdf5e3")},
        {QStringLiteral("#2a2010"), QStringLiteral("#f0dfb8")}, {QStringLiteral("#e8d8b0"), QStringLiteral("#6b4e12")},
        {QStringLiteral("#12221a"), QStringLiteral("#e6f4ea")}, {QStringLiteral("#1f3a29"), QStringLiteral("#b7dcc3")},
        {QStringLiteral("#a6dcb0"), QStringLiteral("#1e6b34")}, {QStringLiteral("#261412"), QStringLiteral("#fbe9e6")},
        {QStringLiteral("#44231e"), QStringLiteral("#f0c1b8")}, {QStringLiteral("#f2b8ab"), QStringLiteral("#a8352a")},
        {QStringLiteral("#2a1714"), QStringLiteral("#f9dcd6")},
    };
    // The lookup is done in lower case, so "#E6C07B" finds its partner too.
    const auto it = partners.constFind(hex.toLower());
    if (it != partners.constEnd()) return *it;
    int r, g, b;
    // A colour that does not parse, or is not a grey, comes back unchanged.
    if (!parseHex(hex, &r, &g, &b) || r != g || g != b) return hex;
    int l;
    // Examples: "#0d0d0d" and darker become white. "#202020" becomes 269 − 32 = 237, which is
    // "#ededed". "#e6e6e6" becomes 25 × 55 / 100 + 26 = 39, which is "#272727".
    if (r <= 13)
        l = 255;
    else if (r <= 95)
        l = 269 - r;
    else
        l = (255 - r) * 55 / 100 + 26;
    return hexOf(l, l, l);
}

// The system theme lifts only the darkest greys; accents stay as they are.
QString grayHex(const QString& hex)
{
    int r, g, b;
    // Only greys up to 0x50 are lifted by 0x16. For example, "#101010" becomes "#262626".
    if (!parseHex(hex, &r, &g, &b) || r != g || g != b || r > 0x50) return hex;
    return hexOf(r + 0x16, r + 0x16, r + 0x16);
}

} // namespace

QString normalize(const QString& id)
{
    // Any id other than "system" or "light" falls back to "vesk".
    return (id == QLatin1String("system") || id == QLatin1String("light")) ? id : QStringLiteral("vesk");
}

void setCurrent(const QString& id)
{
    currentId() = normalize(id);
    // Only the first call sets the start id; later theme changes keep it.
    if (startId().isEmpty()) startId() = currentId();
    // The system theme passes Unknown, which leaves the scheme to the platform.
    Qt64Compat::setColorScheme(isGray()    ? Qt64Compat::ColorScheme::Unknown
                               : isLight() ? Qt64Compat::ColorScheme::Light
                                           : Qt64Compat::ColorScheme::Dark);
}

QString current()
{
    return currentId();
}

QString& startId()
{
    static QString id;
    return id;
}

QString startTheme()
{
    return startId();
}

bool isGray()
{
    return currentId() == QLatin1String("system");
}

bool isLight()
{
    return currentId() == QLatin1String("light");
}

QString qss(const QString& text)
{
    // The dark theme returns the text untouched.
    if (!isGray() && !isLight()) return text;
    // The word boundary skips longer hex runs. For example, "#aabbccdd" is not matched at all.
    static const QRegularExpression hex(QStringLiteral("#[0-9a-fA-F]{6}\\b"));
    const bool light = isLight();
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    auto it = hex.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // The text between matches is copied unchanged, and each match is replaced by its mapped
        // colour.
        out += QStringView(text).mid(copied, m.capturedStart() - copied);
        out += light ? lightHex(m.captured()) : grayHex(m.captured());
        copied = m.capturedEnd();
    }
    out += QStringView(text).mid(copied);
    if (light) {
        // The light theme also swaps these icons for their ink variants.
        out.replace(QLatin1String(":/icons/close.svg"), QLatin1String(":/icons/close-ink.svg"));
        out.replace(QLatin1String(":/icons/chevron-down.svg"), QLatin1String(":/icons/chevron-down-ink.svg"));
        out.replace(QLatin1String(":/icons/chevron-up.svg"), QLatin1String(":/icons/chevron-up-ink.svg"));
    }
    return out;
}

QColor color(const char* hex)
{
    // Colours used in code go through the same mapping as the style sheets, so both agree.
    return QColor::fromString(qss(QLatin1String(hex)));
}

QColor pageBase()
{
    if (isLight()) return QColor(Qt::white);
    if (!isGray()) return QColor(0x0e, 0x0e, 0x0e);
    // Under the system theme a dark scheme gives color("#0e0e0e"), which the grey mapping lifts to
    // "#242424". Otherwise the base is white.
    return Qt64Compat::colorScheme() == Qt64Compat::ColorScheme::Dark ? color("#0e0e0e") : QColor(Qt::white);
}

QString styleSheet(const QString& path)
{
    // Kept: the window and every rebuilt settings page ask again on each theme change.
    static QHash<QString, QString> loaded;
    const auto found = loaded.constFind(path);
    if (found != loaded.constEnd()) return *found;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Vesk: style sheet %s unreadable: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return QString();
    }
    return *loaded.insert(path, QString::fromUtf8(file.readAll()));
}

void setStyle(QWidget* widget, const QString& source)
{
    if (!widget) return;
    // The raw source is kept on the widget so refresh() can map it again for a later theme.
    widget->setProperty("veskCss", source);
    widget->setStyleSheet(qss(source));
}

QByteArray iconSvg(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    // "currentColor" becomes the themed colour. Under the light theme, for example, "#e8e8e8" maps
    // to "#262626".
    return file.readAll().replace("currentColor", color("#e8e8e8").name().toLatin1());
}

QIcon icon(const QString& path)
{
    const QByteArray svg = iconSvg(path);
    const QIcon result = svg.isEmpty() ? QIcon() : SvgIconEngine::icon(svg);
    // When the SVG engine gives a null icon, QIcon loads the path itself.
    return result.isNull() ? QIcon(path) : result;
}

void setIcon(QAbstractButton* button, const QString& path)
{
    if (!button) return;
    button->setProperty("veskIcon", path);
    button->setIcon(icon(path));
}

void refresh(QObject* root)
{
    if (!root) return;
    // Only buttons set through setIcon carry "veskIcon", so other buttons keep their icons.
    const auto buttons = root->findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons) {
        const QString path = button->property("veskIcon").toString();
        if (!path.isEmpty()) button->setIcon(icon(path));
    }
    const auto widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        const QString source = widget->property("veskCss").toString();
        if (!source.isEmpty()) widget->setStyleSheet(qss(source));
    }
}

QString pageToggleScript()
{
    // The script runs only on qrc: pages and toggles the two theme classes. If documentElement
    // does not exist yet, a MutationObserver retries until it does, then disconnects.
    return QStringLiteral(
               "(function(){if (location.protocol !== 'qrc:') return;var gray = %1, light = %2;"
               "function apply(){ var e = document.documentElement;  if (!e) return false;  "
               "e.classList.toggle('theme-gray', gray); e.classList.toggle('theme-light', light);  return true; }"
               "if (!apply()) new MutationObserver(function(m, o){ if (apply()) o.disconnect(); })  "
               ".observe(document, {childList: true});})();")
        .arg(isGray() ? QLatin1String("true") : QLatin1String("false"),
             isLight() ? QLatin1String("true") : QLatin1String("false"));
}

void installPageScript(QWebEngineProfile* profile)
{
    if (!profile) return;
    QWebEngineScriptCollection* scripts = profile->scripts();
    const QString name = QStringLiteral("vesk-theme");
    // Earlier copies are removed first, so repeated theme changes do not stack scripts.
    const auto old = scripts->find(name);
    for (const QWebEngineScript& script : old)
        scripts->remove(script);
    // The built-in pages draw the dark look without a class: nothing to run.
    if (!isGray() && !isLight()) return;
    QWebEngineScript script;
    script.setName(name);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    // The script runs in the top frame only.
    script.setRunsOnSubFrames(false);
    // Only built-in pages: a web page is then spared the script's own JavaScript
    // context, which the engine creates for any page a script runs in.
    script.setSourceCode(QStringLiteral("// ==UserScript==\n// @include qrc:*\n// ==/UserScript==\n") +
                         pageToggleScript());
    scripts->insert(script);
}

} // namespace Theme
