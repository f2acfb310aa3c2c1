/*
 * Tests the Motion helpers on a bar placed in a real, shown window. slideOpen and slideClose
 * animate maximumHeight through a child QPropertyAnimation named motionSlide. The tests look that
 * animation up by name and check its start value, end value, easing and state, and afterwards that
 * the height limit is lifted and the motionHiding property cleared. fadeIn installs a
 * QGraphicsOpacityEffect whose animation is the effect's child. init builds a fresh window with a
 * hidden bar before each test, and cleanup deletes it along with every animation and effect it
 * holds.
 */
#include "ui/motion.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

// Bars slide open and closed by their maximum height; widgets fade in.
class TestMotion : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void opensToItsSizeHintAndDropsTheLimit();
    void openBarStaysUntouched();
    void closesOnceAndHides();
    void reopeningReversesAClosingSlide();
    void emptyBarOpensToOnePixel();
    void nullWidgetsAreIgnored();
    void fadeInStartsAtOnceOrAfterTheDelay();
    void fadeKeepsAnEffectSetMeanwhile();

private:
    // Looks only at direct children with that object name, so a second slide started on the same
    // widget would show up as a count of 2.
    static QList<QPropertyAnimation*> slides(QWidget* w)
    {
        return w->findChildren<QPropertyAnimation*>(QStringLiteral("motionSlide"), Qt::FindDirectChildrenOnly);
    }
    QWidget* window = nullptr;
    QWidget* bar = nullptr;
};

void TestMotion::init()
{
    window = new QWidget;
    auto* column = new QVBoxLayout(window);
    bar = new QWidget(window);
    auto* row = new QVBoxLayout(bar);
    row->addWidget(new QLabel(QStringLiteral("Find"), bar));
    column->addWidget(bar);
    column->addStretch();
    // The bar is hidden before the window is shown, so slideOpen starts from a closed bar.
    bar->hide();
    window->resize(400, 300);
    window->show();
    // Waiting for exposure ensures sizes and visibility are real before a test measures them.
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

void TestMotion::cleanup()
{
    delete window;
    window = nullptr;
}

void TestMotion::opensToItsSizeHintAndDropsTheLimit()
{
    Motion::slideOpen(bar, 60);
    QVERIFY(bar->isVisible());
    QCOMPARE(slides(bar).size(), 1);
    QPropertyAnimation* slide = slides(bar).first();
    QCOMPARE(slide->startValue().toInt(), 0);
    // The open slide runs from 0 to the bar's full size hint height.
    QCOMPARE(slide->endValue().toInt(), bar->sizeHint().height());
    QCOMPARE(slide->easingCurve().type(), QEasingCurve::OutCubic);
    QTRY_COMPARE(slide->state(), QAbstractAnimation::Stopped);
    // Once the slide stops, the limit must be back at QWIDGETSIZE_MAX rather than left at the
    // animated end value.
    QCOMPARE(bar->maximumHeight(), QWIDGETSIZE_MAX);
}

void TestMotion::openBarStaysUntouched()
{
    bar->show();
    Motion::slideOpen(bar, 60);
    QVERIFY(slides(bar).isEmpty());
    QCOMPARE(bar->maximumHeight(), QWIDGETSIZE_MAX);
}

void TestMotion::closesOnceAndHides()
{
    Motion::slideClose(bar, 60); // hidden: nothing to do
    QVERIFY(slides(bar).isEmpty());
    bar->show();
    // The short wait lets the shown bar settle before the first real close.
    QTest::qWait(10);
    Motion::slideClose(bar, 60);
    // A second close while the first one runs must not start another slide.
    Motion::slideClose(bar, 60);
    QCOMPARE(slides(bar).size(), 1);
    QVERIFY(bar->property("motionHiding").toBool());
    QCOMPARE(slides(bar).first()->easingCurve().type(), QEasingCurve::InCubic);
    QTRY_VERIFY(!bar->isVisible());
    QCOMPARE(bar->maximumHeight(), QWIDGETSIZE_MAX);
    QVERIFY(!bar->property("motionHiding").toBool());
}

void TestMotion::reopeningReversesAClosingSlide()
{
    bar->show();
    QTest::qWait(10);
    Motion::slideClose(bar, 400);
    QTest::qWait(120);
    // Samples the height partway through the 400 ms close; slideOpen must resume from there
    // instead of jumping back to 0.
    const int midway = bar->height();
    Motion::slideOpen(bar, 60);
    QVERIFY(!bar->property("motionHiding").toBool());
    QCOMPARE(slides(bar).size(), 1);
    QCOMPARE(slides(bar).first()->startValue().toInt(), midway);
    // Waiting past the end the abandoned close would have had shows that its finish no longer
    // hides the bar.
    QTest::qWait(500); // past the end of the abandoned close
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->maximumHeight(), QWIDGETSIZE_MAX);
}

void TestMotion::emptyBarOpensToOnePixel()
{
    auto* empty = new QWidget(window);
    empty->hide();
    Motion::slideOpen(empty, 40);
    // A widget with nothing inside still opens to 1 pixel, so the slide always has a target above
    // zero.
    QCOMPARE(slides(empty).first()->endValue().toInt(), 1);
}

void TestMotion::nullWidgetsAreIgnored()
{
    Motion::slideOpen(nullptr, 10);
    Motion::slideClose(nullptr, 10);
    Motion::fadeIn(nullptr, 10, 0);
}

void TestMotion::fadeInStartsAtOnceOrAfterTheDelay()
{
    auto* now = new QLabel(QStringLiteral("now"), window);
    now->hide();
    Motion::fadeIn(now, 40, 0);
    QVERIFY(now->isVisible());
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(now->graphicsEffect());
    QVERIFY(effect);
    // With no delay, the fade's animation is a child of the effect and runs at once; the effect is
    // removed when the fade ends.
    QCOMPARE(effect->findChild<QPropertyAnimation*>()->state(), QAbstractAnimation::Running);
    QTRY_VERIFY(!now->graphicsEffect());

    auto* later = new QLabel(QStringLiteral("later"), window);
    later->hide();
    Motion::fadeIn(later, 40, 80);
    QVERIFY(later->isVisible());
    auto* lateEffect = qobject_cast<QGraphicsOpacityEffect*>(later->graphicsEffect());
    // With an 80 ms delay the label is already visible but fully transparent, and its animation
    // waits in the stopped state until the delay passes.
    QCOMPARE(lateEffect->opacity(), 0.0);
    QCOMPARE(lateEffect->findChild<QPropertyAnimation*>()->state(), QAbstractAnimation::Stopped);
    QTRY_COMPARE(lateEffect->findChild<QPropertyAnimation*>()->state(), QAbstractAnimation::Running);
    QTRY_VERIFY(!later->graphicsEffect());
}

void TestMotion::fadeKeepsAnEffectSetMeanwhile()
{
    auto* label = new QLabel(QStringLiteral("x"), window);
    Motion::fadeIn(label, 40, 0);
    auto* other = new QGraphicsOpacityEffect(label);
    label->setGraphicsEffect(other);
    QTest::qWait(150);
    // Setting another effect replaces the fade's effect; when the fade finishes it must leave the
    // newer effect in place.
    QCOMPARE(label->graphicsEffect(), other);
}

QTEST_MAIN(TestMotion)
#include "test_motion.moc"
