/*
 * Checks AppLook's two steps: prepare starts the work and apply puts the prepared font and icon on
 * the application. QTest runs the slots in the order they are declared, so
 * applyAloneChangesNothing runs before any prepare call and shows that apply does nothing on its
 * own. preparedLookIsApplied then shows that a second prepare is harmless, the icon and font
 * arrive, and a later apply does not override a font set afterwards.
 */
#include "ui/applook.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIcon>
#include <QTest>

// The application's font and icon, worked out off the window's thread.
class TestAppLook : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void applyAloneChangesNothing();
    void preparedLookIsApplied();
};

void TestAppLook::applyAloneChangesNothing()
{
    const QFont before = QApplication::font();
    AppLook::apply();
    QCOMPARE(QApplication::font(), before);
    QVERIFY(QApplication::windowIcon().isNull());
}

void TestAppLook::preparedLookIsApplied()
{
    AppLook::prepare();
    AppLook::prepare(); // a second call starts nothing more
    AppLook::apply();

    const QIcon icon = QApplication::windowIcon();
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(256, 256)});

    const QStringList wanted{QStringLiteral("Noto Sans"), QStringLiteral("Cantarell"), QStringLiteral("Ubuntu"),
                             QStringLiteral("DejaVu Sans")};
    QString present;
    // The expected family is the first one of the list that is installed here, so the list is in
    // order of preference.
    for (const QString& family : wanted) {
        if (QFontDatabase::hasFamily(family)) {
            present = family;
            break;
        }
    }
    if (present.isEmpty()) QSKIP("none of the families is installed here");
    QCOMPARE(QApplication::font().family(), present);
    QCOMPARE(QApplication::font().pointSize(), 10);

    // Applied once: a font set later stays.
    QFont other = QApplication::font();
    other.setPointSize(13);
    QApplication::setFont(other);
    // This second apply keeps the 13-point font, so apply sets the look only once.
    AppLook::apply();
    QCOMPARE(QApplication::font().pointSize(), 13);
}

QTEST_MAIN(TestAppLook)
#include "test_applook.moc"
