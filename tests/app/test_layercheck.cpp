// scripts/check-layers.sh on small source trees in a temporary folder, and on
// this tree: includes between folders point down the layers, and folders do
// not include each other in a cycle.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Outcome of one script run. status stays -1 when the script did not finish normally within the
// wait.
struct Run
{
    int status = -1;
    QString errors;
};

// Runs the script from the source tree fixed at build time on root, waiting up to 60 seconds.
// stderr is kept because failures are reported there.
Run checkLayers(const QString& root)
{
    QProcess p;
    p.start(QStringLiteral(VESK_SOURCE_DIR "/scripts/check-layers.sh"), {root});
    Run run;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return run;
    run.status = p.exitCode();
    run.errors = QString::fromUtf8(p.readAllStandardError());
    return run;
}

} // namespace

class TestLayerCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void judgesIncludesBetweenFolders_data();
    void judgesIncludesBetweenFolders();
    void thisTreeFollowsTheLayers();
};

void TestLayerCheck::judgesIncludesBetweenFolders_data()
{
    // Each file as "path: first line"; the message names what is wrong.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("message");

    // A chain in which each folder includes the next must pass. It fixes the layer order as app,
    // window, ui, browser, tor, storage, compat.
    QTest::newRow("includes down the layers") << QStringList{"app/main.cpp: #include \"window/mainwindow.h\"",
                                                             "window/mainwindow.h: #include \"ui/i18n.h\"",
                                                             "ui/i18n.cpp: #include \"browser/x.h\"",
                                                             "browser/x.h: #include \"tor/y.h\"",
                                                             "tor/y.h: #include \"storage/z.h\"",
                                                             "storage/z.h: #include \"compat/c.h\""}
                                              << true << QString();
    // Includes without a folder, paths into the file's own folder, and angle-bracket includes are
    // not judged.
    QTest::newRow("same folder and generated headers")
        << QStringList{"tor/a.cpp: #include \"tormanifest.h\"", "ui/b.cpp: #include \"ui/b.h\"",
                       "compat/c.cpp: #include \"c.h\"", "storage/d.cpp: #include <QtCore/qglobal.h>"}
        << true << QString();
    // Files under tests, bench and fuzz may include any folder, even through a relative path.
    QTest::newRow("tests, benchmarks and fuzz targets include any layer")
        << QStringList{"tests/ui/test_a.cpp: #include \"app/processentry.h\"",
                       "tests/ui/test_b.cpp: #include \"../support/env.h\"", "bench/a.cpp: #include \"window/w.h\"",
                       "fuzz/f.cpp: #include \"storage/s.h\""}
        << true << QString();
    // The expected message names the file, the include as written, and the two folders from lower
    // to higher.
    QTest::newRow("storage includes browser")
        << QStringList{"storage/settingsstore.cpp: #include \"browser/searchengine.h\""} << false
        << "storage/settingsstore.cpp: includes \"browser/searchengine.h\": storage/ is below browser/";
    // Leading spaces, spaces after the hash and a trailing comment must still be read as an
    // include.
    QTest::newRow("tor includes app") << QStringList{"tor/torlauncher.cpp:   #  include \"app/processentry.h\" // port"}
                                      << false
                                      << "tor/torlauncher.cpp: includes \"app/processentry.h\": tor/ is below app/";
    // A relative path is resolved from the file's folder first, so browser/sub/../../window counts
    // as window.
    QTest::newRow("upward through a relative path")
        << QStringList{"browser/sub/page.cpp: #include \"../../window/mainwindow.h\""} << false
        << "browser/sub/page.cpp: includes \"../../window/mainwindow.h\": browser/ is below window/";
    QTest::newRow("ui includes window in a header")
        << QStringList{"ui/settingspage.h: #include \"window/mainwindow.h\""} << false
        << "ui/settingspage.h: includes \"window/mainwindow.h\": ui/ is below window/";
    // bench, fuzz and tests are outside the layer order, so only the cycle check can fail this
    // tree.
    QTest::newRow("folders in a cycle") << QStringList{"bench/a.cpp: #include \"fuzz/b.h\"",
                                                       "fuzz/b.cpp: #include \"tests/c.h\"",
                                                       "tests/c.cpp: #include \"bench/a.h\""}
                                        << false << "Folders include each other in a cycle";
}

void TestLayerCheck::judgesIncludesBetweenFolders()
{
    QFETCH(QStringList, files);
    QFETCH(bool, passes);
    QFETCH(QString, message);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (const QString& entry : files) {
        // Splits at the first colon and space. For example, "ui/b.cpp: #include ..." gives the
        // path ui/b.cpp and the include line after it.
        const qsizetype colon = entry.indexOf(QLatin1String(": "));
        const QString path = root.filePath(entry.left(colon));
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each file holds its include line followed by one declaration.
        file.write(entry.mid(colon + 2).toUtf8() + "\nint x;\n");
    }

    const Run run = checkLayers(root.path());
    // Exit status 0 means pass and 1 means fail. A timeout leaves -1, which fails both kinds of
    // row.
    QCOMPARE(run.status, passes ? 0 : 1);
    if (passes)
        QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors));
    else
        QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
}

void TestLayerCheck::thisTreeFollowsTheLayers()
{
    // The real source tree must pass, and the script's errors are shown when it does not.
    const Run run = checkLayers(QStringLiteral(VESK_SOURCE_DIR));
    QVERIFY2(run.status == 0, qPrintable(run.errors));
}

QTEST_GUILESS_MAIN(TestLayerCheck)
#include "test_layercheck.moc"
