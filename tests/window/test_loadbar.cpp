// The load bar on its own: quick loads never show it, slow ones do with their
// latest value, and a shown bar takes new values at a bounded rate without
// losing the last one.

#include "window/loadbar.h"

#include <QSignalSpy>
#include <QTest>

class TestLoadBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void quickLoadNeverShows_data();
    void quickLoadNeverShows();
    void slowLoadShowsLatestValue();
    void loadStartedLongAgoShowsAtOnce();
    void shownBarStepsAtBoundedRateAndKeepsLastValue();
};

void TestLoadBar::quickLoadNeverShows_data()
{
    QTest::addColumn<QList<int>>("steps");
    QTest::newRow("start only") << QList<int>{0};
    QTest::newRow("start, progress, done") << QList<int>{0, 70, 100};
}

void TestLoadBar::quickLoadNeverShows()
{
    QFETCH(QList<int>, steps);
    QWidget window;
    auto* bar = new LoadBar(&window);
    window.show();
    const qint64 started = LoadBar::now();
    for (int p : steps)
        bar->follow(p, started);
    bar->follow(QVariant(), started);
    QTest::qWait(LoadBar::kShowAfterMs + 100);
    QVERIFY(bar->isHidden());
}

void TestLoadBar::slowLoadShowsLatestValue()
{
    QWidget window;
    auto* bar = new LoadBar(&window);
    window.show();
    const qint64 started = LoadBar::now();
    bar->follow(0, started);
    QVERIFY(bar->isHidden());
    bar->follow(40, started);
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isHidden(), LoadBar::kShowAfterMs * 5);
    QVERIFY(LoadBar::now() - started >= LoadBar::kShowAfterMs);
    QCOMPARE(bar->value(), 40);
    // The end of the load hides it again.
    bar->follow(QVariant(), started);
    QVERIFY(bar->isHidden());
}

void TestLoadBar::loadStartedLongAgoShowsAtOnce()
{
    // A tab that has been loading for a while becomes the current one.
    QWidget window;
    auto* bar = new LoadBar(&window);
    window.show();
    bar->follow(0, LoadBar::now() - LoadBar::kShowAfterMs - 1);
    QVERIFY(!bar->isHidden());
    // A load that has only begun still shows a sliver.
    QCOMPARE(bar->value(), 8);
}

void TestLoadBar::shownBarStepsAtBoundedRateAndKeepsLastValue()
{
    QWidget window;
    auto* bar = new LoadBar(&window);
    window.show();
    const qint64 started = LoadBar::now() - LoadBar::kShowAfterMs;
    bar->follow(10, started);
    QVERIFY(!bar->isHidden());
    QSignalSpy changes(bar, &QProgressBar::valueChanged);
    const qint64 from = LoadBar::now();
    for (int p = 11; p <= 90; ++p)
        bar->follow(p, started);
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 90, LoadBar::kStepMs * 5);
    // Eighty reports within a moment come out as one step after the pause.
    QCOMPARE(changes.count(), 1);
    QVERIFY(LoadBar::now() - from >= LoadBar::kStepMs - 1);

    // A load that ends while a value waits shows nothing more.
    bar->follow(95, started);
    bar->follow(QVariant(), started);
    QTest::qWait(LoadBar::kStepMs * 2);
    QVERIFY(bar->isHidden());
    QCOMPARE(bar->value(), 90);
}

QTEST_MAIN(TestLoadBar)

#include "test_loadbar.moc"
