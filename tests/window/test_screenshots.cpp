/*
 * Saves a theme and a language into the settings, opens a window that reads them, waits for its
 * first page to load, then grabs the window from the screen and writes a PNG into the artifacts
 * folder. newTabWindow takes the three themes in English and German plus one Chinese row, and also
 * checks a corner pixel of the picture against the theme's page colour; informationPages loads two
 * bundled pages instead of the new-tab page.
 */
#include "storage/settingsstore.h"
#include "tests/support/testenv.h"
#include "tests/support/webtestmain.h"
#include "tests/support/xvfbrun.h"
#include "ui/i18n.h"
#include "window/mainwindow.h"

#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QWebEngineView>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

// Pictures of the window with its new-tab page, in every theme and in two
// languages, taken from a private X server so they show what a user sees.
class TestScreenshots : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newTabWindow_data();
    void newTabWindow();
    void informationPages_data();
    void informationPages();

private:
    static std::unique_ptr<MainWindow> openWindow(const QString& theme, const QString& lang);
};

std::unique_ptr<MainWindow> TestScreenshots::openWindow(const QString& theme, const QString& lang)
{
    {
        // The store lives only inside this block, so the settings are saved before the window is
        // built and reads them.
        SettingsStore store;
        VeskSettings settings = store.load();
        settings.theme = theme;
        settings.language = lang;
        store.save(settings);
    }
    I18n::setLanguage(lang);
    auto window = std::make_unique<MainWindow>(false, false);
    // The spy is made before show so a fast first load is still counted; a window not exposed, or
    // a load not finished within 20 seconds, gives null.
    QSignalSpy loaded(window->currentView(), &QWebEngineView::loadFinished);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()) || !loaded.wait(20000)) return nullptr;
    return window;
}

void TestScreenshots::newTabWindow_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QColor>("pageColour");
    const std::pair<const char*, QColor> themes[] = {
        {"vesk", QColor(0x0e, 0x0e, 0x0e)}, {"system", QColor(0x24, 0x24, 0x24)}, {"light", QColor(Qt::white)}};
    // Rows are named theme-lang, such as "vesk-en" or "light-de": six here and one more for
    // Chinese.
    for (const char* lang : {"en", "de"})
        for (const auto& [theme, colour] : themes)
            QTest::addRow("%s-%s", theme, lang) << QString::fromLatin1(theme) << QString::fromLatin1(lang) << colour;
    QTest::newRow("vesk-zh") << QStringLiteral("vesk") << QStringLiteral("zh") << QColor(0x0e, 0x0e, 0x0e);
}

void TestScreenshots::newTabWindow()
{
    QFETCH(QString, theme);
    QFETCH(QString, lang);
    QFETCH(QColor, pageColour);

    auto window = openWindow(theme, lang);
    QVERIFY(window);
    // Let the page take its language, rise into view and the mascot speak.
    QTest::qWait(1500);

    const QPixmap shot = window->screen()->grabWindow(window->winId());
    QVERIFY(!shot.isNull());
    const QString file = TestEnv::artifactsDir() + QStringLiteral("/newtab-%1-%2.png").arg(theme, lang);
    QVERIFY(shot.save(file));

    // The page itself was painted: its empty bottom-left corner has the theme's background.
    const QImage image = shot.toImage();
    // The picture is in device pixels, window size times the pixel ratio, so (12, height - 12) is
    // 12 pixels in from the bottom-left corner whatever the ratio.
    QCOMPARE(image.size(), window->size() * window->devicePixelRatio());
    QCOMPARE(QColor(image.pixel(12, image.height() - 12)).name(), pageColour.name());
}

void TestScreenshots::informationPages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("lang");
    const char* const rows[][3] = {{"about-private", "vesk", "en"}, {"about-filter", "light", "fr"}};
    for (const auto& row : rows)
        QTest::addRow("%s-%s-%s", row[0], row[1], row[2])
            << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]) << QString::fromLatin1(row[2]);
}

void TestScreenshots::informationPages()
{
    QFETCH(QString, page);
    QFETCH(QString, theme);
    QFETCH(QString, lang);
    auto window = openWindow(theme, lang);
    QVERIFY(window);
    QWebEngineView* view = window->currentView();
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    // The page name picks a bundled file: "about-private" loads qrc:/about-private.html.
    view->load(QUrl(QStringLiteral("qrc:/%1.html").arg(page)));
    QVERIFY(loaded.wait(20000));
    QTest::qWait(800);
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    QVERIFY(shot.save(TestEnv::artifactsDir() + QStringLiteral("/%1-%2-%3.png").arg(page, theme, lang)));
}

VESK_XVFB_WEBTEST_MAIN(TestScreenshots)

#include "test_screenshots.moc"
