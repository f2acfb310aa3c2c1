/*
 * Tests the Theme helpers across three looks: "vesk", which leaves dark colours as written,
 * "system" (gray) and "light". Each slot first calls Theme::setCurrent, because the colour
 * mapping, style-sheet rewriting, icon recolouring, page base and page script all read that shared
 * current theme. Data-driven checks pair a _data slot that builds named rows with a slot that
 * fetches them. Other slots compare the page style sheet vesk.css with the widget mapping, draw
 * icons through SvgIconEngine, and scan the program's sources for the style sheets they name.
 */
#include "ui/theme.h"

#include "tests/support/testenv.h"
#include "ui/svgiconengine.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <future>

// The three looks: every dark-theme colour maps to its gray and light partner,
// and the page style sheet agrees with the widget mapping.
class TestTheme : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstThemeIsTheStartTheme();
    void normalizesIdentifiers_data();
    void normalizesIdentifiers();
    void rewritesStyleSheets_data();
    void rewritesStyleSheets();
    void paintedColours_data();
    void paintedColours();
    void pageStyleSheetAgreesWithMapping_data();
    void pageStyleSheetAgreesWithMapping();
    void iconsFollowTheLineStyle_data();
    void iconsFollowTheLineStyle();
    void iconsAreRecolouredForTheTheme();
    void iconsAreDrawnAtTheSizeAsked_data();
    void iconsAreDrawnAtTheSizeAsked();
    void iconsDrawnAheadShowTheSame();
    void refreshRestylesChildrenOnly();
    void pageBaseFollowsTheDesktopInSystemTheme();
    void pageScriptCarriesTheFlags();
    void styleSheetsAreCompiledIn();

private:
    static QColor inkOf(const QIcon& icon);
};

// startTheme stays empty until the first setCurrent and then keeps that first value, while later
// calls change only current. This holds only if no earlier slot has set a theme, so this slot is
// declared first; Qt Test runs slots in declaration order.
void TestTheme::firstThemeIsTheStartTheme()
{
    QVERIFY(Theme::startTheme().isEmpty());
    Theme::setCurrent(QStringLiteral("light"));
    QCOMPARE(Theme::startTheme(), QStringLiteral("light"));
    Theme::setCurrent(QStringLiteral("vesk"));
    QCOMPARE(Theme::startTheme(), QStringLiteral("light"));
    QCOMPARE(Theme::current(), QStringLiteral("vesk"));
}

void TestTheme::normalizesIdentifiers_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("normal");
    // Only the three exact lowercase names pass through. Anything else, including "Light" with a
    // capital, "dark" and the empty string, normalizes to "vesk".
    const char* const rows[][2] = {{"vesk", "vesk"},  {"system", "system"}, {"light", "light"},
                                   {"Light", "vesk"}, {"dark", "vesk"},     {"", "vesk"}};
    for (const auto& row : rows)
        QTest::addRow("'%s'", row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
}

void TestTheme::normalizesIdentifiers()
{
    QFETCH(QString, id);
    QFETCH(QString, normal);
    QCOMPARE(Theme::normalize(id), normal);
    // setCurrent normalizes its argument too. isGray and isLight are each true only for their own
    // theme, so "vesk" makes both false.
    Theme::setCurrent(id);
    QCOMPARE(Theme::current(), normal);
    QCOMPARE(Theme::isGray(), normal == QLatin1String("system"));
    QCOMPARE(Theme::isLight(), normal == QLatin1String("light"));
}

void TestTheme::rewritesStyleSheets_data()
{
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    // Each icon URL plus one dark colour. The dark theme must return this text untouched, while
    // light swaps every URL to its -ink file and maps #0e0e0e to #ffffff.
    const char* const icons = "image: url(:/icons/close.svg); image: url(:/icons/chevron-down.svg); "
                              "image: url(:/icons/chevron-up.svg); #0e0e0e";
    // Matching ignores case but output is lowercase, so "#0E0E0E" becomes "#ffffff". Neighbouring
    // inputs can land far apart: #5f5f5f becomes #aeaeae but #606060 becomes #717171. Colours
    // outside the table, the short "#fff" and the eight-digit "#e6c07b80" are kept as written. The
    // mapping is one-way, so #a8741a, the light partner of #E6C07B, is not mapped back. The system
    // theme changes #505050 to #666666 yet keeps #515151, the warm colours and icon paths.
    const char* const rows[][4] = {
        {"dark unchanged", "vesk", icons, icons},
        {"light surface", "light", "color: #0E0E0E;", "color: #ffffff;"},
        {"light accent", "light", "#E6C07B", "#a8741a"},
        {"light text", "light", "#d6d6d6 #f2f2f2 #8a8a8a", "#303030 #212121 #5a5a5a"},
        {"light curve seam", "light", "#5f5f5f #606060", "#aeaeae #717171"},
        {"light black and white", "light", "#000000 #ffffff", "#ffffff #1a1a1a"},
        {"light leaves others", "light", "#123456 #fff #e6c07b80", "#123456 #fff #e6c07b80"},
        {"light partner one way", "light", "#a8741a", "#a8741a"},
        {"light ink icons", "light", icons,
         "image: url(:/icons/close-ink.svg); image: url(:/icons/chevron-down-ink.svg); "
         "image: url(:/icons/chevron-up-ink.svg); #ffffff"},
        {"system lifts dark grey", "system", "#505050 #0E0E0E", "#666666 #242424"},
        {"system keeps the rest", "system", "#515151 #3a2a12 #E6C07B", "#515151 #3a2a12 #E6C07B"},
        {"system keeps icons", "system", ":/icons/close.svg", ":/icons/close.svg"},
    };
    for (const auto& row : rows)
        QTest::newRow(row[0]) << QString::fromLatin1(row[1]) << QString::fromLatin1(row[2])
                              << QString::fromLatin1(row[3]);
}

void TestTheme::rewritesStyleSheets()
{
    QFETCH(QString, theme);
    QFETCH(QString, source);
    QFETCH(QString, expected);
    Theme::setCurrent(theme);
    QCOMPARE(Theme::qss(source), expected);
}

void TestTheme::paintedColours_data()
{
    QTest::addColumn<QByteArray>("dark");
    QTest::addColumn<QString>("gray");
    QTest::addColumn<QString>("light");
    // Each row is a dark colour with its gray and light partners. In these rows gray keeps the
    // warm colours and the grays from #5a5a5a up, and raises each darker gray by 0x16 per channel.
    // For example, #0e0e0e becomes #242424 and #444444 becomes #5a5a5a.
    const char* const rows[][3] = {
        {"#0e0e0e", "#242424", "#ffffff"}, {"#141414", "#2a2a2a", "#f9f9f9"}, {"#151515", "#2b2b2b", "#f8f8f8"},
        {"#1a1a1a", "#303030", "#f3f3f3"}, {"#1f1f1f", "#353535", "#eeeeee"}, {"#242424", "#3a3a3a", "#e9e9e9"},
        {"#262626", "#3c3c3c", "#e7e7e7"}, {"#2a2a2a", "#404040", "#e3e3e3"}, {"#2c2c2c", "#424242", "#e1e1e1"},
        {"#363636", "#4c4c4c", "#d7d7d7"}, {"#3a2a12", "#3a2a12", "#fbecc8"}, {"#444444", "#5a5a5a", "#c9c9c9"},
        {"#4a3f2a", "#4a3f2a", "#ead9b0"}, {"#5a5a5a", "#5a5a5a", "#b3b3b3"}, {"#8a8a8a", "#8a8a8a", "#5a5a5a"},
        {"#9a9a9a", "#9a9a9a", "#515151"}, {"#e6c07b", "#e6c07b", "#a8741a"}, {"#e8e8e8", "#e8e8e8", "#262626"},
    };
    for (const auto& row : rows)
        QTest::newRow(row[0]) << QByteArray(row[0]) << QString::fromLatin1(row[1]) << QString::fromLatin1(row[2]);
}

void TestTheme::paintedColours()
{
    QFETCH(QByteArray, dark);
    QFETCH(QString, gray);
    QFETCH(QString, light);
    Theme::setCurrent(QStringLiteral("vesk"));
    // QColor::name gives lowercase "#rrggbb", which is why the rows are written in lowercase.
    // Under vesk each colour must come back exactly as given.
    QCOMPARE(Theme::color(dark.constData()).name(), QString::fromLatin1(dark));
    Theme::setCurrent(QStringLiteral("system"));
    QCOMPARE(Theme::color(dark.constData()).name(), gray);
    Theme::setCurrent(QStringLiteral("light"));
    QCOMPARE(Theme::color(dark.constData()).name(), light);
}

// Every colour variable of vesk.css: its gray and light values are what the
// widget mapping makes of the dark one ("—" in a theme block means unchanged).
void TestTheme::pageStyleSheetAgreesWithMapping_data()
{
    QFile file(QStringLiteral(":/vesk.css"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString css = QString::fromUtf8(file.readAll());
    // Finds "selector {" and cuts up to the next closing brace. Only "--name: #rrggbb;" pairs with
    // lowercase six-digit values are collected, so other colour forms in the block are ignored.
    auto block = [&css](const QString& selector) {
        QHash<QString, QString> vars;
        // The " {" suffix keeps a search for ":root" from matching ":root.theme-gray {" or
        // ":root.theme-light {".
        const int start = css.indexOf(selector + QLatin1String(" {"));
        const int end = css.indexOf(QLatin1Char('}'), start);
        static const QRegularExpression var(QStringLiteral("(--[a-z-]+):\\s*(#[0-9a-f]{6});"));
        auto it = var.globalMatch(css.mid(start, end - start));
        while (it.hasNext()) {
            const auto m = it.next();
            vars.insert(m.captured(1), m.captured(2));
        }
        return vars;
    };
    const QHash<QString, QString> dark = block(QStringLiteral(":root"));
    const QHash<QString, QString> gray = block(QStringLiteral(":root.theme-gray"));
    const QHash<QString, QString> light = block(QStringLiteral(":root.theme-light"));
    // A floor on the number of parsed variables catches a parse that quietly finds few or none,
    // which would otherwise yield almost no rows and pass.
    QVERIFY(dark.size() >= 24);

    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("dark");
    QTest::addColumn<QString>("themed");
    for (auto it = dark.cbegin(); it != dark.cend(); ++it) {
        // value(key, dark) falls back to the dark colour when a theme block does not set the
        // variable. Such a row then expects qss to leave that colour unchanged.
        QTest::addRow("gray %s", qPrintable(it.key())) << "system" << *it << gray.value(it.key(), *it);
        QTest::addRow("light %s", qPrintable(it.key())) << "light" << *it << light.value(it.key(), *it);
    }
}

void TestTheme::pageStyleSheetAgreesWithMapping()
{
    QFETCH(QString, theme);
    QFETCH(QString, dark);
    QFETCH(QString, themed);
    Theme::setCurrent(theme);
    QCOMPARE(Theme::qss(dark), themed);
}

void TestTheme::iconsFollowTheLineStyle_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("lineIcon");
    // Line icons draw with currentColor and share one stroke style. The icons listed second carry
    // their own colours.
    for (const char* name : {"back", "forward", "reload", "plus", "settings", "bookmarks", "star", "star-fill", "key",
                             "lock", "shield", "puzzle", "speaker", "speaker-off"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    for (const char* name : {"close", "close-ink", "chevron-down", "chevron-down-ink", "chevron-up", "chevron-up-ink",
                             "toggle-off", "toggle-on", "toggle-off-disabled", "toggle-on-disabled"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
}

void TestTheme::iconsFollowTheLineStyle()
{
    QFETCH(QString, name);
    QFETCH(bool, lineIcon);
    QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray svg = file.readAll();
    // Compared both ways: line icons must use currentColor and the others must not, because
    // recolouring applies only where currentColor appears.
    QCOMPARE(svg.contains("currentColor"), lineIcon);
    if (lineIcon) {
        for (const char* attribute : {"viewBox=\"0 0 24 24\"", "fill=\"none\"", "stroke-width=\"2\"",
                                      "stroke-linecap=\"round\"", "stroke-linejoin=\"round\""})
            QVERIFY2(svg.contains(attribute), attribute);
    }
    Theme::setCurrent(QStringLiteral("vesk"));
    QVERIFY(!Theme::icon(file.fileName()).pixmap(36, 36).isNull());
}

// The most common opaque colour of an icon's largest pixmap: its ink.
QColor TestTheme::inkOf(const QIcon& icon)
{
    // Only fully opaque pixels count, so antialiased edges don't outvote the stroke colour. The
    // alpha byte is masked off before counting. On a tie the first key met in hash order wins, and
    // an image with no opaque pixel yields black.
    const QImage image = icon.pixmap(54, 54).toImage().convertToFormat(QImage::Format_ARGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255) ++counts[image.pixel(x, y) & 0xffffff];
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (*it > most) {
            most = *it;
            best = it.key();
        }
    return QColor(best);
}

void TestTheme::iconsAreRecolouredForTheTheme()
{
    Theme::setCurrent(QStringLiteral("vesk"));
    const QIcon dark = Theme::icon(QStringLiteral(":/icons/plus.svg"));
    // Theme::icon hands back an icon with exactly four available sizes.
    QCOMPARE(dark.availableSizes().size(), 4);
    QCOMPARE(inkOf(dark).name(), QStringLiteral("#e8e8e8"));
    // close.svg has no currentColor, so its ink is #c8c8c8 under both dark and light, as the light
    // check below confirms.
    QCOMPARE(inkOf(Theme::icon(QStringLiteral(":/icons/close.svg"))).name(), QStringLiteral("#c8c8c8"));

    Theme::setCurrent(QStringLiteral("light"));
    QCOMPARE(inkOf(Theme::icon(QStringLiteral(":/icons/plus.svg"))).name(), QStringLiteral("#262626"));
    // An SVG without currentColor keeps its own colours.
    QCOMPARE(inkOf(Theme::icon(QStringLiteral(":/icons/close.svg"))).name(), QStringLiteral("#c8c8c8"));

    // A missing resource gives an icon that draws a null pixmap instead of failing.
    const QIcon missing = Theme::icon(QStringLiteral(":/icons/missing.svg"));
    QVERIFY(missing.pixmap(18, 18).isNull());
}

void TestTheme::iconsAreDrawnAtTheSizeAsked_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<qreal>("scale");
    // The rows cover a side between the drawn sizes and fractional and double scales. At 1.25, 18
    // × 1.25 is 22.5, which qRound makes 23 device pixels, and the pixmap must carry ratio 1.25.
    QTest::newRow("toolbar") << 18 << 1.0;
    QTest::newRow("between the drawn sizes") << 22 << 1.0;
    QTest::newRow("fractional screen") << 18 << 1.25;
    QTest::newRow("double screen") << 18 << 2.0;
}

// Any size and screen scale gets a picture of its own size, and a disabled
// button still gets the style's dimmed look.
void TestTheme::iconsAreDrawnAtTheSizeAsked()
{
    QFETCH(int, side);
    QFETCH(qreal, scale);
    Theme::setCurrent(QStringLiteral("vesk"));
    const QIcon icon = Theme::icon(QStringLiteral(":/icons/plus.svg"));
    const QPixmap normal = icon.pixmap(QSize(side, side), scale);
    const int pixels = qRound(side * scale);
    QCOMPARE(normal.size(), QSize(pixels, pixels));
    QCOMPARE(normal.devicePixelRatio(), scale);
    // The cross of the plus sign sits in the middle.
    const QImage image = normal.toImage().convertToFormat(QImage::Format_ARGB32);
    // The centre pixel lies where the plus strokes cross, so a nearly opaque value there shows the
    // drawing fills the requested size and is not offset.
    QVERIFY(qAlpha(image.pixel(pixels / 2, pixels / 2)) > 200);

    const QImage disabled =
        icon.pixmap(QSize(side, side), scale, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(disabled.size(), image.size());
    // A different centre pixel in Disabled mode shows the style's disabled treatment was applied
    // instead of returning the normal pixmap.
    QVERIFY(disabled.pixel(pixels / 2, pixels / 2) != image.pixel(pixels / 2, pixels / 2));
}

// Icons drawn ahead on another thread, as the start-up warm-up draws the
// toolbar's, show what an icon drawn when asked shows; each is taken once.
void TestTheme::iconsDrawnAheadShowTheSame()
{
    Theme::setCurrent(QStringLiteral("vesk"));
    // iconSvg returns empty for a missing file. Otherwise it returns the SVG text already coloured
    // for the current theme, which holds #e8e8e8 under vesk.
    QVERIFY(Theme::iconSvg(QStringLiteral(":/icons/missing.svg")).isEmpty());
    const QByteArray svg = Theme::iconSvg(QStringLiteral(":/icons/reload.svg"));
    QVERIFY(svg.contains("#e8e8e8"));
    const QSize size(18, 18);
    const QImage asked = SvgIconEngine::icon(svg).pixmap(size).toImage();
    QCOMPARE(asked.size(), size);

    // prepare runs on a worker thread through std::async, and wait() joins it before icon() is
    // called, so the picture drawn ahead exists when asked for. The second icon() call must match
    // as well, and 27×27, a size not prepared, is still drawn at its own size.
    std::async(std::launch::async, [&] { SvgIconEngine::prepare(svg, size); }).wait();
    const QIcon ahead = SvgIconEngine::icon(svg);
    QCOMPARE(ahead.pixmap(size).toImage(), asked);
    QCOMPARE(SvgIconEngine::icon(svg).pixmap(size).toImage(), asked);
    QCOMPARE(ahead.pixmap(QSize(27, 27)).size(), QSize(27, 27));
}

// setStyle keeps the dark sheet in the "veskCss" property and applies the themed text. refresh
// rewrites children from that property. The root's own sheet stays dark, a sheet set directly with
// setStyleSheet is not tracked, and null widgets are accepted by setStyle, setIcon and refresh.
void TestTheme::refreshRestylesChildrenOnly()
{
    Theme::setCurrent(QStringLiteral("vesk"));
    QWidget root;
    Theme::setStyle(&root, QStringLiteral("background: #0e0e0e;"));
    auto* label = new QWidget(&root);
    Theme::setStyle(label, QStringLiteral("color: #d6d6d6;"));
    auto* plain = new QWidget(&root);
    plain->setStyleSheet(QStringLiteral("color: #d6d6d6;"));
    auto* button = new QPushButton(&root);
    Theme::setIcon(button, QStringLiteral(":/icons/plus.svg"));
    QCOMPARE(inkOf(button->icon()).name(), QStringLiteral("#e8e8e8"));
    Theme::setStyle(nullptr, QStringLiteral("color: #d6d6d6;"));
    Theme::setIcon(nullptr, QStringLiteral(":/icons/plus.svg"));

    Theme::setCurrent(QStringLiteral("light"));
    Theme::refresh(&root);
    Theme::refresh(nullptr);
    QCOMPARE(label->styleSheet(), QStringLiteral("color: #303030;"));
    QCOMPARE(label->property("veskCss").toString(), QStringLiteral("color: #d6d6d6;"));
    QCOMPARE(plain->styleSheet(), QStringLiteral("color: #d6d6d6;"));
    QCOMPARE(root.styleSheet(), QStringLiteral("background: #0e0e0e;"));
    QCOMPARE(inkOf(button->icon()).name(), QStringLiteral("#262626"));
}

void TestTheme::pageBaseFollowsTheDesktopInSystemTheme()
{
    Theme::setCurrent(QStringLiteral("vesk"));
    // Under vesk the page base is #0e0e0e and under light it is white. Under system it follows the
    // application palette: a light palette gives white and a dark one gives #242424, the gray
    // partner of #0e0e0e. The original palette is restored so later slots see it.
    QCOMPARE(Theme::pageBase(), QColor(0x0e, 0x0e, 0x0e));
    Theme::setCurrent(QStringLiteral("light"));
    QCOMPARE(Theme::pageBase(), QColor(Qt::white));

    const QPalette original = QApplication::palette();
    QPalette light;
    light.setColor(QPalette::Window, QColor(0xf0, 0xf0, 0xf0));
    light.setColor(QPalette::WindowText, Qt::black);
    QApplication::setPalette(light);
    Theme::setCurrent(QStringLiteral("system"));
    QCOMPARE(Theme::pageBase(), QColor(Qt::white));

    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    QApplication::setPalette(dark);
    QCOMPARE(Theme::pageBase(), QColor(0x24, 0x24, 0x24));
    QApplication::setPalette(original);
}

void TestTheme::pageScriptCarriesTheFlags()
{
    Theme::setCurrent(QStringLiteral("system"));
    // The script carries the current theme as two JavaScript booleans, and each theme sets at most
    // one of them.
    QVERIFY(Theme::pageToggleScript().contains(QLatin1String("var gray = true, light = false;")));
    Theme::setCurrent(QStringLiteral("light"));
    QVERIFY(Theme::pageToggleScript().contains(QLatin1String("var gray = false, light = true;")));
    Theme::setCurrent(QStringLiteral("vesk"));
    QVERIFY(Theme::pageToggleScript().contains(QLatin1String("var gray = false, light = false;")));
}

// Every sheet the code names is a non-empty resource, and every sheet file is named by the code.
void TestTheme::styleSheetsAreCompiledIn()
{
    // Matches quoted string literals of the form ":/styles/name.qss" in the program sources and
    // captures the path without the leading colon, so it can be compared with file names under
    // resources/styles.
    static const QRegularExpression named(QStringLiteral("\":(/styles/[A-Za-z0-9_-]+\\.qss)\""));
    const QString root = TestEnv::sourceDir();
    QSet<QString> used;
    for (const QString& relative : TestEnv::programSources()) {
        QFile file(root + QLatin1Char('/') + relative);
        QVERIFY(file.open(QIODevice::ReadOnly));
        for (const QRegularExpressionMatch& m : named.globalMatch(QString::fromUtf8(file.readAll())))
            used.insert(m.captured(1));
    }
    QSet<QString> shipped;
    QDirIterator sheets(root + QLatin1String("/resources/styles"), {QStringLiteral("*.qss")}, QDir::Files);
    while (sheets.hasNext())
        shipped.insert(QLatin1String("/styles/") + QFileInfo(sheets.next()).fileName());
    // The floor catches a pattern that finds nothing, where two empty sets would compare equal.
    // Each named sheet must load with at least one ';', and an unknown path must give an empty
    // string.
    QVERIFY(used.size() >= 4);
    QCOMPARE(used, shipped);
    for (const QString& path : used)
        QVERIFY2(Theme::styleSheet(QLatin1Char(':') + path).contains(QLatin1Char(';')), qPrintable(path));
    QVERIFY(Theme::styleSheet(QStringLiteral(":/styles/no-such.qss")).isEmpty());
}

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
