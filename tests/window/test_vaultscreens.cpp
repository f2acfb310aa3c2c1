// Pictures of the password manager and the bookmarks window over a browser
// window, taken from a private X server so they show what a user sees.

#include "storage/bookmarkstore.h"
#include "storage/passwordstore.h"
#include "window/mainwindow.h"

#include "../support/modalanswers.h"
#include "../support/testenv.h"
#include "../support/testhttpserver.h"
#include "../support/vaultfixture.h"
#include "../support/webtestmain.h"
#include "../support/xvfbrun.h"

#include <QDialog>
#include <QFont>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QWebEngineView>

#include <memory>

namespace {

// Counts distinct colours over every third pixel in each direction, a rough sign the grab shows
// drawn content rather than a flat fill; a 300×300 image gives 100×100 = 10000 samples.
int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

} // namespace

class TestVaultScreens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void windows_data();
    void windows();

private:
    // Serves the port WebTest::proxyPort() names, for the browser window these pictures sit over.
    TestHttpServer proxy;
    ModalAnswers answers;
};

void TestVaultScreens::initTestCase()
{
    QVERIFY(proxy.listen(WebTest::proxyPort()));
}

void TestVaultScreens::windows_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("theme");
    // Two themes by two windows gives four rows, each saving its own pictures.
    for (const char* theme : {"vesk", "light"}) {
        QTest::addRow("passwords-%s", theme) << "passwords" << theme;
        QTest::addRow("bookmarks-%s", theme) << "bookmarks" << theme;
    }
}

void TestVaultScreens::windows()
{
    QFETCH(QString, which);
    QFETCH(QString, theme);
    // Data is reset per row so each theme starts from the same empty vault.
    VaultFixture::resetData();
    VaultFixture::saveSettings([&](VeskSettings& s) {
        s.bookmarksEnabled = true;
        s.theme = theme;
    });
    auto w = std::make_unique<MainWindow>(false, false);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QVERIFY(WebTest::waitForLoad(w->currentView()));
    answers.clear();
    // Creates and opens the vault so entries can be added to both stores.
    answers.push(ModalAnswers::text(QStringLiteral("correct horse")));
    QVERIFY(w->ensureVaultUnlocked());
    const QStringList hosts{QStringLiteral("mail.example.org"), QStringLiteral("forum.site.test"),
                            QStringLiteral("bank.example.com")};
    // Three hosts give three credentials and three bookmarks, so row 1 of the list exists to be
    // selected.
    for (int i = 0; i < hosts.size(); ++i) {
        QVERIFY(
            w->passwordStore().upsert({hosts.at(i), QStringLiteral("user%1@example.org").arg(i), QStringLiteral("x")}));
        QVERIFY(w->bookmarkStore().add({QStringLiteral("Bookmark %1 with a longer title").arg(i),
                                        QStringLiteral("https://%1/").arg(hosts.at(i))}));
    }

    // Rebuilds the home pages so they include the new bookmarks.
    w->refreshHomePages();
    if (which == QLatin1String("bookmarks")) {
        QTest::qWait(800); // the pins rise into view
        QVERIFY(w->screen()
                    ->grabWindow(w->winId())
                    .save(TestEnv::artifactsDir() + QStringLiteral("/newtab-pins-%1.png").arg(theme)));
    }
    QImage screen;
    QImage dialogImage;
    // Runs while the dialog is shown: selects the second row, waits for painting, grabs the whole
    // screen (window 0) and the dialog alone, then accepts so the show call returns.
    answers.push([&](QWidget* dialog) {
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("dialogList"));
        if (list) list->setCurrentRow(1);
        QTest::qWait(600);
        screen = dialog->screen()->grabWindow(0).toImage();
        dialogImage = dialog->grab().toImage();
        static_cast<QDialog*>(dialog)->accept();
    });
    if (which == QLatin1String("passwords"))
        w->showPasswordVault();
    else
        w->showBookmarks();
    QVERIFY(!screen.isNull());
    const QString base = TestEnv::artifactsDir() + QStringLiteral("/%1-%2").arg(which, theme);
    QVERIFY(screen.save(base + QStringLiteral("-screen.png")));
    QVERIFY(dialogImage.save(base + QStringLiteral("-dialog.png")));
    // A blank or single-colour dialog would give a handful of colours at most.
    QVERIFY2(distinctColours(dialogImage) > 8, qPrintable(base));
    QVERIFY(answers.unexpected().isEmpty());
}

VESK_XVFB_WEBTEST_MAIN(TestVaultScreens)

#include "test_vaultscreens.moc"
