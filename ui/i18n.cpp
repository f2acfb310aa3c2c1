/*
 * Builds a key-to-text hash for each of the five languages from I18nTables on first use. Lookups
 * answer from the current language's hash, then English, then the key itself. setLanguage()
 * resolves the requested code, stores it as the current language, and swaps the Qt catalogue it
 * installed for one in that language. Every tr() call reads the current language again, so a
 * change applies to the next lookup; texts already fetched keep their old language.
 */
#include "ui/i18n.h"

#include "ui/i18ntables.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <cstdio>

namespace {

using TextTable = QHash<QString, QString>;

// Turns one language's entry list into a hash; a repeated key keeps its last text, since insert
// replaces.
TextTable buildTable(const char* code)
{
    QString error;
    const I18nTables::Table table = I18nTables::forLanguage(QLatin1String(code), &error);
    // Only a broken build gets here; lookups then fall back to English or the key.
    if (!error.isEmpty()) std::fprintf(stderr, "Vesk: interface texts unreadable: %s\n", qPrintable(error));
    TextTable texts;
    texts.reserve(table.size());
    for (const I18nTables::Entry& entry : table)
        texts.insert(entry.key, entry.text);
    return texts;
}

struct TextTables
{
    TextTable en = buildTable("en");
    TextTable de = buildTable("de");
    TextTable fr = buildTable("fr");
    TextTable it = buildTable("it");
    TextTable zh = buildTable("zh");
};

// Built together on first use, so a language switch never pays for it. A
// function's static is built once even when two threads ask at the same time.
const TextTables& tables()
{
    static const TextTables built;
    return built;
}

QString lookup(const QString& key)
{
    // An empty key returns an empty string rather than itself.
    if (key.isEmpty()) return QString();
    const TextTables& t = tables();
    const QString& lang = I18n::currentLang();
    // English, and any code without its own table, go straight to the English hash.
    const TextTable* local = lang == QLatin1String("de")   ? &t.de
                             : lang == QLatin1String("fr") ? &t.fr
                             : lang == QLatin1String("it") ? &t.it
                             : lang == QLatin1String("zh") ? &t.zh
                                                           : nullptr;
    if (local) {
        const auto found = local->constFind(key);
        // An empty translation counts as missing, so that entry shows in English.
        if (found != local->constEnd() && !found->isEmpty()) return *found;
    }
    const auto english = t.en.constFind(key);
    // For example, a key with no German text shows its English text under "de"; a key missing from
    // English too is shown as the key itself.
    return english != t.en.constEnd() ? *english : key;
}

QString resolveCode(const QString& wanted)
{
    // Worked cases: "system" with locale de_AT gives "de", "FR" gives "fr", "es" gives "en", and
    // "system" with locale pt_BR gives "en".
    QString code = wanted.toLower();
    if (code.isEmpty() || code == QLatin1String("system")) {
        const QString system = QLocale::system().name().toLower();
        code = QStringLiteral("en");
        // Only the language prefix of the locale name counts, so zh_TW also picks "zh".
        for (const char* candidate : {"de", "fr", "it", "zh"}) {
            if (system.startsWith(QLatin1String(candidate))) {
                code = QLatin1String(candidate);
                break;
            }
        }
    }
    static const QStringList known{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr"),
                                   QStringLiteral("it"), QStringLiteral("zh")};
    return known.contains(code) ? code : QStringLiteral("en");
}

} // namespace

namespace I18n {

QString& currentLang()
{
    static QString lang = QStringLiteral("en");
    return lang;
}

void setLanguage(const QString& code)
{
    currentLang() = resolveCode(code);

    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // Guarded: the translator is a child of the application and dies with it.
    static QPointer<QTranslator> qt;
    if (qt) {
        QCoreApplication::removeTranslator(qt);
        delete qt;
    }
    const QString& lang = currentLang();
    // English needs no Qt catalogue, and the old one is already gone.
    if (lang == QLatin1String("en")) return;

    auto* translator = new QTranslator(app);
    // Chinese is loaded by its region-qualified name, qtbase_zh_CN; the others are qtbase_ plus
    // the code, such as qtbase_de.
    const QString catalogue =
        lang == QLatin1String("zh") ? QStringLiteral("qtbase_zh_CN") : QStringLiteral("qtbase_") + lang;
    if (translator->load(catalogue, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator)) {
        qt = translator;
    } else {
        // A catalogue that fails to load leaves Qt's own texts in English, while the interface
        // texts still follow the chosen language.
        delete translator;
    }
}

QString tr(const char* key)
{
    return key ? lookup(QString::fromUtf8(key)) : QString();
}

QString tr(const QString& key)
{
    return lookup(key);
}

void prepare()
{
    // Touching the static builds all five tables at once.
    tables();
}

} // namespace I18n
