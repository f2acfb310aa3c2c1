// The load bar on its own: a load shows it at once with a sliver, the end of
// the load hides it, and a shown bar takes new values at a bounded rate
// without losing the last one.

#include "window/loadbar.h"

#include <QSignalSpy>
#include <QTest>

class TestLoadBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loadShowsAtOnceAndEndHides();
    void shownBarStepsAtBoundedRateAndKeepsLastValue();
};

void TestLoadBar::loadShowsAtOnceAndEndHides()
{
    QWidget window;
    auto* bar = new LoadBar(&window);
    window.show();
    QVERIFY(bar->isHidden());
    bar->follow(0);
    QVERIFY(!bar->isHidden());
    // A load that has only begun still shows a sliver.
    QCOMPARE(bar->value(), 8);
    bar->follow(QVariant());
    QVERIFY(bar->isHidden());
    // The next load starts from its own beginning, not from a value left waiting.
    bar->follow(0);
    QVERIFY(!bar->isHidden());
    QCOMPARE(bar->value(), 8);
}

void TestLoadBar::shownBarStepsAtBoundedRateAndKeepsLastValue()
{
    QWidget window;
    auto* bar = new LoadBar(&window);
    window.show();
    bar->follow(10);
    QVERIFY(!bar->isHidden());
    QSignalSpy changes(bar, &QProgressBar::valueChanged);
    const qint64 from = LoadBar::now();
    for (int p = 11; p <= 90; ++p)
        bar->follow(p);
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 90, LoadBar::kStepMs * 5);
    // Eighty reports within a moment come out as one step after the pause.
    QCOMPARE(changes.count(), 1);
    QVERIFY(LoadBar::now() - from >= LoadBar::kStepMs - 1);

    // A load that ends while a value waits shows nothing more.
    bar->follow(95);
    bar->follow(QVariant());
    QTest::qWait(LoadBar::kStepMs * 2);
    QVERIFY(bar->isHidden());
    QCOMPARE(bar->value(), 90);
}

QTEST_MAIN(TestLoadBar)

#include "test_loadbar.moc"
