/*
 * Checks that switching language retexts a live main window. It collects every text the window's
 * widgets show or speak, finds the English texts that differ in the target language by comparing
 * the two translation tables entry by entry, and requires at least one such text before the switch
 * and none after applyLanguageUi. Runs for a normal window in German and an anonymous window in
 * Chinese, then sets English again.
 */
#include "ui/i18n.h"
#include "ui/i18ntables.h"
#include "window/mainwindow.h"

#include "tests/support/webtestmain.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QSignalSpy>
#include <QTabWidget>
#include <QWebEngineView>
#include <algorithm>

namespace {

// Every text a user can see or hear from the window's own widgets.
QStringList shownTexts(MainWindow& window)
{
    QStringList texts{window.windowTitle()};
    const auto widgets = window.findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // Tooltips and accessible names count because screen readers speak them.
        texts << w->toolTip() << w->accessibleName();
        if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
        if (auto* edit = qobject_cast<QLineEdit*>(w)) texts << edit->placeholderText();
    }
    QTabWidget* tabs = window.tabWidget();
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    // Widgets with no such text add empty strings, which are dropped.
    texts.removeAll(QString());
    return texts;
}

} // namespace

class TestWindowLanguage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void languageChangeRetextsWindow_data();
    void languageChangeRetextsWindow();
};

void TestWindowLanguage::languageChangeRetextsWindow_data()
{
    QTest::addColumn<bool>("anon");
    QTest::addColumn<QString>("lang");
    QTest::newRow("normal, German") << false << QStringLiteral("de");
    QTest::newRow("anonymous, Chinese") << true << QStringLiteral("zh");
}

void TestWindowLanguage::languageChangeRetextsWindow()
{
    QFETCH(bool, anon);
    QFETCH(QString, lang);
    I18n::setLanguage(QStringLiteral("en"));
    MainWindow window(anon, false);
    window.show();
    auto* view = window.currentView();
    QVERIFY(view);
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    // Texts are gathered only after the first page has loaded, within 30 s.
    QVERIFY(loaded.wait(30000));

    // English texts that read differently in the target language.
    const I18nTables::Table english = I18nTables::forLanguage(QStringLiteral("en"));
    const I18nTables::Table target = I18nTables::forLanguage(lang);
    QSet<QString> englishOnly;
    QSet<QString> translated;
    for (qsizetype i = 0; i < english.size(); ++i) {
        // Entries are matched by position: entry i of each table is taken to be the same key;
        // identical texts cannot show a missed switch and are skipped.
        if (english.at(i).text == target.at(i).text) continue;
        englishOnly.insert(english.at(i).text);
        translated.insert(target.at(i).text);
    }
    const QStringList before = shownTexts(window);
    // Proves the check after the switch is not passing vacuously.
    QVERIFY(std::any_of(before.begin(), before.end(), [&](const QString& t) { return englishOnly.contains(t); }));

    I18n::setLanguage(lang);
    window.applyLanguageUi();
    const QStringList after = shownTexts(window);
    for (const QString& text : after)
        QVERIFY2(!englishOnly.contains(text), qPrintable(QStringLiteral("still in English: ") + text));
    // A few known keys must appear in their translated form.
    QVERIFY(after.contains(I18n::tr("newtab")));
    QVERIFY(after.contains(I18n::tr("search.placeholder")));
    QVERIFY(after.contains(I18n::tr(anon ? "anon.banner" : "onion.tip")));
    // Restores English so later tests start from it.
    I18n::setLanguage(QStringLiteral("en"));
}

VESK_WEBTEST_MAIN(TestWindowLanguage)

#include "test_windowlanguage.moc"
