/*
 * Tests the translation layer: the `I18n` lookup and language choice, and the per-language string
 * tables from `I18nTables` that back it. The table checks walk each language's table index by
 * index against the English one, so keys must appear in the same order and each text must keep
 * English's placeholders, leading spaces, separators and line breaks. Language choice is tested
 * three ways: directly, by code, and through the system locale. For each locale row, main runs
 * this same executable again as a child, switched by an environment variable. A count of Qt
 * translators on the application, plus the label of a stock Cancel button, show whether switching
 * language installs and removes Qt's own catalogue. cleanup puts the language back to English
 * after every test, so no choice carries over to the next slot.
 */
#include "ui/i18n.h"
#include "ui/i18ntables.h"

#include "tests/support/testenv.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QHash>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTranslator>

#include <cstdio>

namespace {

// Environment variable whose presence makes main run runLocaleChild instead of the test suite;
// followsSystemLocale sets it only in the child's environment, so the parent run never sees it.
const char kChildMode[] = "VESK_TEST_I18N_CHILD";
// The five codes, in the same order as the texts in each fixedTexts row; tablesMatchEnglish and
// scriptNamesExist iterate over this list too, so a new language must be added here.
const QStringList kLanguages{QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("it"),
                             QStringLiteral("zh")};

// Runs in a child started with a given system locale: reports the language
// that "system" and the empty choice resolve to.
int runLocaleChild(int argc, char** argv)
{
    // A QCoreApplication is enough because the child builds no widgets; it only resolves languages
    // and prints them.
    QCoreApplication app(argc, argv);
    // "system" asks I18n to pick the language from the process locale that the parent set in the
    // child's environment.
    I18n::setLanguage(QStringLiteral("system"));
    const QString fromSystem = I18n::currentLang();
    // Switching to zh before the empty choice means the second word can only match the locale's
    // language if the empty choice itself resolves to it, not if it merely left the previous
    // setting in place.
    I18n::setLanguage(QStringLiteral("zh"));
    I18n::setLanguage(QString());
    // Prints both codes separated by one space with no newline, e.g. "de de" under de_AT.UTF-8;
    // followsSystemLocale compares the captured output against exactly that form.
    std::printf("%s %s", qPrintable(fromSystem), qPrintable(I18n::currentLang()));
    return 0;
}

// Collects the %N and %s markers of a text and sorts them, so a translation may reorder its
// arguments: "A %2 B %1" and "%1 then %2" both give [%1, %2]. A marker used twice is listed twice,
// so dropping a repeat is caught as well.
QStringList placeholders(const QString& text)
{
    // Matches a percent sign followed by one or more digits, or by the letter s; a lone % or
    // something like %d is not collected.
    static const QRegularExpression pattern(QStringLiteral("%(?:\\d+|s)"));
    QStringList found;
    for (const QRegularExpressionMatch& m : pattern.globalMatch(text))
        found << m.captured();
    // Sorting is what makes the comparison order-free; without it, any reordered translation would
    // fail.
    found.sort();
    return found;
}

// Counts only ASCII spaces at the start of a text, stopping at the first other character, so a tab
// or a no-break space ends the count. The result is 0 for an empty text.
int leadingSpaces(const QString& text)
{
    int n = 0;
    // Texts such as " min" depend on their leading space to follow a number, which is why
    // translations must keep the same count.
    while (n < text.size() && text.at(n) == QLatin1Char(' '))
        ++n;
    return n;
}

// Builds a throwaway standard button box and reads the label that Qt gives its Cancel button; the
// label changes with whichever Qt translation catalogue is installed, so it shows which one is
// active.
QString cancelButtonText()
{
    // The box is a local object and is destroyed on return, so repeated calls leave nothing behind
    // on the application.
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
}

int installedCatalogues()
{
    // Counts only the translators parented directly to the application object;
    // installsOneQtCatalogue expects 0 for English and 1 for any other language, so the installed
    // translator is expected to sit directly under qApp.
    return int(qApp->findChildren<QTranslator*>(QString(), Qt::FindDirectChildrenOnly).size());
}

} // namespace

class TestI18n : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs slots in declaration order, so this one must stay first: it checks the state of
    // the process before any setLanguage call.
    void answersInEnglishBeforeAnyChoice();
    void tablesMatchEnglish_data();
    void tablesMatchEnglish();
    void fixedTexts_data();
    void fixedTexts();
    void readsTablesInFileOrder();
    void refusesMalformedTables_data();
    void refusesMalformedTables();
    void scriptNamesExist();
    void sourceKeysAreInEnglishTable();
    void lookupFallsBack();
    void choosesLanguageByCode_data();
    void choosesLanguageByCode();
    void followsSystemLocale_data();
    void followsSystemLocale();
    void installsOneQtCatalogue();
    // QtTest calls cleanup after every test function, and after every data row, resetting to
    // English so later tests start from the default language.
    void cleanup();
};

void TestI18n::answersInEnglishBeforeAnyChoice()
{
    QCOMPARE(I18n::currentLang(), QStringLiteral("en"));
    QCOMPARE(I18n::tr("settings"), QStringLiteral("Settings"));
}

void TestI18n::tablesMatchEnglish_data()
{
    QTest::addColumn<QString>("lang");
    for (const QString& lang : kLanguages)
        QTest::newRow(qPrintable(lang)) << lang;
}

void TestI18n::tablesMatchEnglish()
{
    QFETCH(QString, lang);
    // English is the reference table. Comparing by index rather than by key means order matters as
    // well as content.
    const I18nTables::Table english = I18nTables::forLanguage(QStringLiteral("en"));
    const I18nTables::Table table = I18nTables::forLanguage(lang);
    // The English entry count is pinned, so adding or removing a key fails here until this number
    // is updated; every other table must then match it exactly.
    QCOMPARE(english.size(), qsizetype(249));
    QCOMPARE(table.size(), english.size());

    // Keys whose text must be identical in every table, for example the app name and the lang.*
    // names; the check at the end of the loop applies to these alone.
    static const QStringList sameEverywhere{
        QStringLiteral("app.name"), QStringLiteral("app.anon"), QStringLiteral("onionize"),
        QStringLiteral("onion.on"), QStringLiteral("anon"),     QStringLiteral("theme.vesk"),
        QStringLiteral("lang.en"),  QStringLiteral("lang.de"),  QStringLiteral("lang.fr"),
        QStringLiteral("lang.it"),  QStringLiteral("lang.zh")};
    // Catches a key listed twice within one table; the index-wise comparison with English alone
    // would pass if English had the same duplicate.
    QSet<QString> seen;
    for (qsizetype i = 0; i < table.size(); ++i) {
        const QString& key = table.at(i).key;
        const QString& text = table.at(i).text;
        const QString& englishText = english.at(i).text;
        // Builds the failure message from a label, the language and the key, e.g. "empty text: de
        // settings"; the temporary QByteArray lives until the end of the QVERIFY2 statement, which
        // is as long as constData() is used.
        const auto why = [&](const char* what) -> QByteArray {
            return QByteArray(what) + ": " + (lang + QLatin1Char(' ') + key).toUtf8();
        };
        QVERIFY2(!seen.contains(key), why("duplicate key").constData());
        seen.insert(key);
        // Same key at the same index as English: together with the size check this makes every
        // table a reordering-free copy of the English key list.
        QVERIFY2(key == english.at(i).key, why("key order differs from English").constData());
        QVERIFY2(!text.trimmed().isEmpty(), why("empty text").constData());
        // Compares the sorted marker lists, so the order may change but no %1 or %s may be dropped
        // or added.
        QVERIFY2(placeholders(text) == placeholders(englishText), why("placeholders differ").constData());
        QVERIFY2(leadingSpaces(text) == leadingSpaces(englishText), why("leading spaces differ").constData());
        // Counts the separator made of two spaces, a middle dot and two spaces, as used in
        // torbar.ok, so status lines keep the same number of segments in every language.
        QVERIFY2(text.count(QStringLiteral("  ·  ")) == englishText.count(QStringLiteral("  ·  ")),
                 why("spaced middle dots differ").constData());
        QVERIFY2(text.count(QLatin1Char('\n')) == englishText.count(QLatin1Char('\n')),
                 why("line breaks differ").constData());
        // A trailing space is refused outright, even where English has one, rather than only being
        // compared with English.
        QVERIFY2(!text.endsWith(QLatin1Char(' ')), why("trailing space").constData());
        // Applies only to the keys in sameEverywhere; all other texts are free to differ from
        // English.
        if (sameEverywhere.contains(key)) QVERIFY2(text == englishText, why("must equal English").constData());
    }
}

void TestI18n::fixedTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("texts"); // en, de, fr, it, zh
    // Each row pins one key's exact text in all five languages, in kLanguages order, for texts
    // that other code or tests compare literally.
    QTest::newRow("settings") << QStringLiteral("settings")
                              << QStringList{QStringLiteral("Settings"), QStringLiteral("Einstellungen"),
                                             QStringLiteral("Paramètres"), QStringLiteral("Impostazioni"),
                                             QStringLiteral("设置")};
    QTest::newRow("lang.system") << QStringLiteral("lang.system")
                                 << QStringList{QStringLiteral("System"), QStringLiteral("System"),
                                                QStringLiteral("Système"), QStringLiteral("Sistema"),
                                                QStringLiteral("系统")};
    QTest::newRow("autolock.min") << QStringLiteral("autolock.min")
                                  << QStringList{QStringLiteral(" min"), QStringLiteral(" Min."),
                                                 QStringLiteral(" min"), QStringLiteral(" min"),
                                                 QStringLiteral(" 分钟")};
    QTest::newRow("torbar.ok") << QStringLiteral("torbar.ok")
                               << QStringList{QStringLiteral("Onionize: connected to Tor  ·  exit %1"),
                                              QStringLiteral("Onionize: mit Tor verbunden  ·  Exit %1"),
                                              QStringLiteral("Onionize : connecté à Tor  ·  sortie %1"),
                                              QStringLiteral("Onionize: connesso a Tor  ·  uscita %1"),
                                              QStringLiteral("Onionize：已连接 Tor  ·  出口 %1")};
    // The window recognises an untouched new-tab page by these titles.
    QTest::newRow("newtab") << QStringLiteral("newtab")
                            << QStringList{QStringLiteral("New Tab"), QStringLiteral("Neuer Tab"),
                                           QStringLiteral("Nouvel onglet"), QStringLiteral("Nuova scheda"),
                                           QStringLiteral("新标签页")};
    QTest::newRow("vault.import.badfile") << QStringLiteral("vault.import.badfile")
                                          << QStringList{QStringLiteral("This file is not a Vesk vault."),
                                                         QStringLiteral("Diese Datei ist kein Vesk-Tresor."),
                                                         QStringLiteral("Ce fichier n’est pas un coffre-fort Vesk."),
                                                         QStringLiteral("Questo file non è una cassaforte Vesk."),
                                                         QStringLiteral("此文件不是 Vesk 保险库。")};
}

void TestI18n::fixedTexts()
{
    QFETCH(QString, key);
    QFETCH(QStringList, texts);
    for (int i = 0; i < kLanguages.size(); ++i) {
        // All languages are switched within a single row, so texts.at(i) must line up with
        // kLanguages.at(i).
        I18n::setLanguage(kLanguages.at(i));
        QCOMPARE(I18n::tr(key), texts.at(i));
    }
}

void TestI18n::readsTablesInFileOrder()
{
    QString error;
    // The keys are deliberately not in alphabetical order: the parsed table must keep file order
    // (b.key before a.key), and must decode the JSON escapes \" and \n as well as non-ASCII text.
    const I18nTables::Table table =
        I18nTables::parse(QByteArray(R"([["b.key", "Zwei \"2\"\n"], ["a.key", "中文"]])"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(table.size(), qsizetype(2));
    QCOMPARE(table.at(0).key, QStringLiteral("b.key"));
    QCOMPARE(table.at(0).text, QStringLiteral("Zwei \"2\"\n"));
    QCOMPARE(table.at(1).text, QStringLiteral("中文"));

    // An unknown code and an upper-case "EN" each give an empty table but leave error empty:
    // forLanguage matches codes exactly and treats an absent table as not an error, unlike a
    // malformed one.
    QVERIFY(I18nTables::forLanguage(QStringLiteral("pt"), &error).isEmpty());
    QVERIFY(I18nTables::forLanguage(QStringLiteral("EN"), &error).isEmpty());
    QVERIFY(error.isEmpty());
}

void TestI18n::refusesMalformedTables_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reason");
    // Each row pairs the input with a fragment expected in the error text. Entries are counted
    // from 1, so the bad second item gives "entry 2 "; the trailing space stops "entry 1 " from
    // also matching "entry 12".
    QTest::newRow("cut short") << QByteArray(R"([["a", "b"])") << QStringLiteral("not valid JSON");
    QTest::newRow("object") << QByteArray(R"({"a": "b"})") << QStringLiteral("not a JSON array");
    QTest::newRow("bare string") << QByteArray(R"([["a", "b"], "c"])") << QStringLiteral("entry 2 ");
    QTest::newRow("number text") << QByteArray(R"([["a", 1]])") << QStringLiteral("entry 1 ");
    QTest::newRow("three items") << QByteArray(R"([["a", "b", "c"]])") << QStringLiteral("entry 1 ");
    QTest::newRow("empty key") << QByteArray(R"([["a", "b"], ["", "c"]])") << QStringLiteral("entry 2 ");
}

void TestI18n::refusesMalformedTables()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, reason);
    QString error;
    // A rejected table comes back empty as a whole: the "empty key" row has a valid first entry,
    // and still nothing is returned.
    QVERIFY(I18nTables::parse(json, &error).isEmpty());
    QVERIFY2(error.contains(reason), qPrintable(error));
}

// Texts that tell the user to run a script must name one the tree ships.
void TestI18n::scriptNamesExist()
{
    // The last character may not be a dot, so a sentence ending in "run scripts/setup.sh." gives
    // scripts/setup.sh without the full stop.
    static const QRegularExpression script(QStringLiteral("scripts/[A-Za-z0-9_.-]*[A-Za-z0-9_-]"));
    QSet<QString> named;
    for (const QString& lang : kLanguages) {
        for (const I18nTables::Entry& entry : I18nTables::forLanguage(lang)) {
            for (const QRegularExpressionMatch& m : script.globalMatch(entry.text))
                named.insert(m.captured());
        }
    }
    // The exact set of script names is pinned, so a text naming a new script must be matched by an
    // update here as well as by the file in the tree.
    QCOMPARE(named, (QSet<QString>{QStringLiteral("scripts/setup.sh"), QStringLiteral("scripts/fetch-tor"),
                                   QStringLiteral("scripts/install.sh")}));
    // Each name is resolved against the source tree root that TestEnv reports, not against the
    // working directory.
    for (const QString& name : named)
        QVERIFY2(QFile::exists(TestEnv::sourceDir() + QLatin1Char('/') + name), qPrintable(name));
}

void TestI18n::sourceKeysAreInEnglishTable()
{
    QSet<QString> english;
    for (const I18nTables::Entry& entry : I18nTables::forLanguage(QStringLiteral("en")))
        english.insert(entry.key);

    // Every string literal inside the parentheses of an I18n::tr call is a key,
    // which also covers both arms of a conditional.
    static const QRegularExpression call(QStringLiteral("\\bI18n::tr\\s*\\("));
    // Matches one double-quoted literal and captures its content without the quotes; a backslash
    // followed by any character counts as part of the literal, so an escaped quote does not end
    // it.
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    const QString root = TestEnv::sourceDir();
    QStringList unknown;
    int calls = 0;
    for (const QString& relative : TestEnv::programSources()) {
        QFile file(root + QLatin1Char('/') + relative);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch& m : call.globalMatch(source)) {
            // Walks forward from just past the opening parenthesis, counting nested parentheses
            // until the matching close, so nested calls inside tr(...) stay in the argument text.
            // Parentheses inside string literals are not counted.
            int depth = 1;
            qsizetype end = m.capturedEnd();
            bool inString = false;
            for (; end < source.size() && depth > 0; ++end) {
                const QChar c = source.at(end);
                if (inString) {
                    if (c == QLatin1Char('\\'))
                        ++end;
                    else if (c == QLatin1Char('"'))
                        inString = false;
                } else if (c == QLatin1Char('"')) {
                    inString = true;
                } else if (c == QLatin1Char('(')) {
                    ++depth;
                } else if (c == QLatin1Char(')')) {
                    --depth;
                }
            }
            // The loop exits one past the closing parenthesis, so arguments includes that
            // parenthesis; this does not affect the literal matching.
            const QString arguments = source.mid(m.capturedEnd(), end - m.capturedEnd());
            for (const QRegularExpressionMatch& key : literal.globalMatch(arguments)) {
                // Counts literals, not calls: a conditional with two literal arms adds two.
                ++calls;
                // A failure is reported as "file:line key", where the line is the number of
                // newlines before the call plus one.
                if (!english.contains(key.captured(1)))
                    unknown << relative + QLatin1String(":") +
                                   QString::number(source.left(m.capturedStart()).count(QLatin1Char('\n')) + 1) +
                                   QLatin1String(" ") + key.captured(1);
            }
        }
    }
    // Guards against a scan that matches almost nothing, for example an empty source list, which
    // would let the unknown-key check pass with nothing tested.
    QVERIFY2(calls > 10, "the scan found hardly any I18n::tr calls");
    QVERIFY2(unknown.isEmpty(),
             qPrintable(QStringLiteral("keys missing from the English table:\n") + unknown.join(QLatin1Char('\n'))));
}

void TestI18n::lookupFallsBack()
{
    for (const QString& lang : kLanguages) {
        I18n::setLanguage(lang);
        // A null pointer, an empty literal and a null QString each give an empty text in every
        // language, while an unknown key comes back as the key itself.
        QVERIFY(I18n::tr(static_cast<const char*>(nullptr)).isEmpty());
        QVERIFY(I18n::tr("").isEmpty());
        QVERIFY(I18n::tr(QString()).isEmpty());
        // Falling back to the key makes a missing translation visible in the UI instead of blank.
        QCOMPARE(I18n::tr("no.such.key"), QStringLiteral("no.such.key"));
        QCOMPARE(I18n::tr(QLatin1String("app.name")), QStringLiteral("Vesk Browser"));
    }
    I18n::setLanguage(QStringLiteral("de"));
    // The %s placeholder must survive translation unchanged inside the German text.
    QCOMPARE(I18n::tr(QStringLiteral("search.url")), QStringLiteral("Such-URL (%s = Suchbegriff)"));
}

void TestI18n::choosesLanguageByCode_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("lang");
    // Codes match without regard to case, but a region suffix such as de_AT is not stripped when
    // passed directly, unlike a de_AT system locale in followsSystemLocale; unknown codes fall
    // back to en.
    QTest::newRow("upper case") << QStringLiteral("DE") << QStringLiteral("de");
    QTest::newRow("mixed case") << QStringLiteral("Zh") << QStringLiteral("zh");
    QTest::newRow("italian") << QStringLiteral("it") << QStringLiteral("it");
    QTest::newRow("unknown") << QStringLiteral("pt") << QStringLiteral("en");
    QTest::newRow("region code") << QStringLiteral("de_AT") << QStringLiteral("en");
    QTest::newRow("english") << QStringLiteral("en") << QStringLiteral("en");
}

void TestI18n::choosesLanguageByCode()
{
    QFETCH(QString, choice);
    QFETCH(QString, lang);
    // Starting from fr makes a fallback to en visible; otherwise a choice that left the language
    // unchanged could still pass the en rows.
    I18n::setLanguage(QStringLiteral("fr"));
    I18n::setLanguage(choice);
    QCOMPARE(I18n::currentLang(), lang);
}

void TestI18n::followsSystemLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("lang");
    QTest::newRow("de_AT") << QStringLiteral("de_AT.UTF-8") << QStringLiteral("de");
    QTest::newRow("zh_TW") << QStringLiteral("zh_TW.UTF-8") << QStringLiteral("zh");
    QTest::newRow("pt_BR") << QStringLiteral("pt_BR.UTF-8") << QStringLiteral("en");
    QTest::newRow("en_US") << QStringLiteral("en_US.UTF-8") << QStringLiteral("en");
    QTest::newRow("fr_CA") << QStringLiteral("fr_CA.UTF-8") << QStringLiteral("fr");
    QTest::newRow("it_CH") << QStringLiteral("it_CH.UTF-8") << QStringLiteral("it");
    QTest::newRow("C") << QStringLiteral("C") << QStringLiteral("en");
}

void TestI18n::followsSystemLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, lang);
    // The system locale is read once per process, so each locale gets its own child.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kChildMode), QStringLiteral("1"));
    // Setting LC_ALL, LC_MESSAGES and LANG to the same value leaves no inherited locale variable
    // to win.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        env.insert(QLatin1String(name), locale);
    // LANGUAGE, the GNU gettext priority list, is removed so that it cannot select another
    // language in the child.
    env.remove(QStringLiteral("LANGUAGE"));
    const QByteArray out = TestEnv::runSelf(env);
    QVERIFY(!out.isNull());
    // Both words must equal the expected code, e.g. "it it" for it_CH.UTF-8, so "system" and the
    // empty choice have to resolve alike; the C locale falls back to en.
    QCOMPARE(QString::fromUtf8(out), lang + QLatin1Char(' ') + lang);
}

void TestI18n::installsOneQtCatalogue()
{
    // English installs no Qt catalogue at all: the count is 0 and Qt's built-in English labels
    // show.
    I18n::setLanguage(QStringLiteral("en"));
    QCOMPARE(installedCatalogues(), 0);
    QCOMPARE(cancelButtonText(), QStringLiteral("Cancel"));

    I18n::setLanguage(QStringLiteral("de"));
    QCOMPARE(installedCatalogues(), 1);
    QCOMPARE(cancelButtonText(), QStringLiteral("Abbrechen"));

    I18n::setLanguage(QStringLiteral("fr"));
    // Going from de to fr keeps the count at 1, so the German translator is replaced rather than
    // left stacked under the French one.
    QCOMPARE(installedCatalogues(), 1);
    QCOMPARE(cancelButtonText(), QStringLiteral("Annuler"));
    QCOMPARE(I18n::tr("settings"), QStringLiteral("Paramètres"));

    I18n::setLanguage(QStringLiteral("zh"));
    QCOMPARE(installedCatalogues(), 1);
    QVERIFY(cancelButtonText().contains(QStringLiteral("取消")));

    // Back to English: the French catalogue must be gone, not merely outranked.
    I18n::setLanguage(QStringLiteral("en"));
    // Checking the count, not only the label, tells a removed catalogue apart from one still
    // installed but outranked.
    QCOMPARE(installedCatalogues(), 0);
    QCOMPARE(cancelButtonText(), QStringLiteral("Cancel"));
}

void TestI18n::cleanup()
{
    I18n::setLanguage(QStringLiteral("en"));
}

int main(int argc, char** argv)
{
    // The choice is made before any application object exists, since the child builds its own
    // QCoreApplication inside runLocaleChild.
    if (qEnvironmentVariableIsSet(kChildMode)) return runLocaleChild(argc, argv);
    // A full QApplication is needed here because the tests create QDialogButtonBox widgets.
    QApplication app(argc, argv);
    TestI18n test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_i18n.moc"
