// The find bar on its own: it searches whichever view is current at each
// step, and does nothing while there is none.

#include "window/findbar.h"

#include "../support/webtestmain.h"
#include "tests/support/findwatch.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

class TestFindBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void searchesTheViewCurrentAtEachStep();
};

void TestFindBar::searchesTheViewCurrentAtEachStep()
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* first = new QWebEngineView(&window);
    auto* second = new QWebEngineView(&window);
    QWebEngineView* current = nullptr;
    auto* bar = new FindBar([&current] { return current; }, &window);
    auto* edit = bar->findChild<QLineEdit*>();
    column->addWidget(bar);
    column->addWidget(first);
    column->addWidget(second);
    window.resize(800, 600);
    window.show();
    first->setHtml(QStringLiteral("<p>pear pear pear</p>"));
    QVERIFY(WebTest::waitForLoad(first));
    second->setHtml(QStringLiteral("<p>pear</p>"));
    QVERIFY(WebTest::waitForLoad(second));
    FindWatch inFirst(first->page());
    FindWatch inSecond(second->page());

    // No view (the settings tab): the bar opens and closes, searching nothing.
    bar->open();
    QVERIFY(bar->isVisible());
    edit->setText(QStringLiteral("pear"));
    bar->findChild<QPushButton*>(QStringLiteral("findNextBtn"))->click();
    bar->dismiss();
    QTRY_VERIFY(!bar->isVisible());
    QTest::qWait(300);
    QCOMPARE(inFirst.reports + inSecond.reports, 0);

    current = first;
    bar->open();
    QTRY_COMPARE(inFirst.matches, 3);
    const int firstReports = inFirst.reports;
    // The tab changes under the open bar: the next step searches the new one.
    current = second;
    bar->findChild<QPushButton*>(QStringLiteral("findPrevBtn"))->click();
    QTRY_COMPARE(inSecond.matches, 1);
    bar->dismiss();
    QTRY_COMPARE(inSecond.matches, 0);
    QTest::qWait(300);
    QCOMPARE(inFirst.reports, firstReports);
}

VESK_WEBTEST_MAIN(TestFindBar)

#include "test_findbar.moc"
