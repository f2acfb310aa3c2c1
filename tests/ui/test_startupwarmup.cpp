/*
 * Checks that the start-up warm-up loads every installed Qt image-format plug-in and sets the
 * application font. The test lists the .so files in Qt's imageformats directory and reads
 * /proc/self/maps before and after calling start and then finish. A plug-in counts as loaded when
 * its file name appears in that map.
 */
#include "ui/startupwarmup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTest>

// What the first window needs from fontconfig and the image plug-ins is
// ready, and the font is set, once the warm-up is finished.
class TestStartupWarmup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void preparesFontAndImagePlugins();
};

void TestStartupWarmup::preparesFontAndImagePlugins()
{
    const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/imageformats"));
    const QStringList installed = plugins.entryList({QStringLiteral("*.so")}, QDir::Files);
    // The plug-in loading check proves something only if no listed plug-in is mapped yet, so the
    // test fails here if one already is. /proc/self/maps exists only on Linux.
    QFile before(QStringLiteral("/proc/self/maps"));
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray mappedBefore = before.readAll();
    for (const QString& plugin : installed)
        QVERIFY2(!mappedBefore.contains(plugin.toUtf8()), qPrintable(plugin + " loaded before the warm-up"));

    StartupWarmup::start();
    StartupWarmup::finish();

    QString expected;
    // The expected family is the first of these that is installed. For example, a system with only
    // Cantarell and DejaVu Sans expects Cantarell at 10 points. If none is installed, expected
    // stays empty and both font checks are skipped.
    for (const char* family : {"Noto Sans", "Cantarell", "Ubuntu", "DejaVu Sans"}) {
        if (QFontDatabase::hasFamily(QLatin1String(family))) {
            expected = QLatin1String(family);
            break;
        }
    }
    if (!expected.isEmpty()) {
        QCOMPARE(QApplication::font().family(), expected);
        QCOMPARE(QApplication::font().pointSize(), 10);
    }
    QFile after(QStringLiteral("/proc/self/maps"));
    QVERIFY(after.open(QIODevice::ReadOnly));
    const QByteArray mapped = after.readAll();
    for (const QString& plugin : installed)
        QVERIFY2(mapped.contains(plugin.toUtf8()), qPrintable(plugin));
}

QTEST_MAIN(TestStartupWarmup)
#include "test_startupwarmup.moc"
