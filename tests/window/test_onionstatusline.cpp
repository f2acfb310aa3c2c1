// The Onionize status line on its own: one exit check at a time with quiet
// retries, one report at the end, and one circuit reading at a time. Nothing
// listens on the SOCKS port and no Tor runs, so every check fails.

#include "ui/i18n.h"
#include "window/onionstatusline.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {

// A loopback port that refuses connections.
quint16 closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost)) return 0;
    return server.serverPort();
}

QString textBefore(const QString& text, const QString& placeholder)
{
    return text.left(text.indexOf(placeholder));
}

} // namespace

class TestOnionStatusLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void oneCheckAtATimeReportsOnceAfterRetries();
    void readsOneCircuitAtATime();
};

void TestOnionStatusLine::initTestCase()
{
    OnionStatusLine::setRetryDelay(20);
}

void TestOnionStatusLine::cleanupTestCase()
{
    OnionStatusLine::setRetryDelay(3000);
}

void TestOnionStatusLine::oneCheckAtATimeReportsOnceAfterRetries()
{
    const quint16 port = closedPort();
    QVERIFY(port);
    OnionStatusLine line(port, nullptr);
    QSignalSpy checked(&line, &OnionStatusLine::exitChecked);
    line.checkExit();
    line.checkExit(); // ignored: a check is running
    QCOMPARE(line.text(), I18n::tr(QStringLiteral("torbar.checking")));

    QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, 10000);
    QTest::qWait(300);
    QCOMPARE(checked.count(), 1);
    QVERIFY(!line.lastExit().answered);
    QVERIFY(!line.lastExit().error.isEmpty());
    QVERIFY2(line.text().startsWith(textBefore(I18n::tr(QStringLiteral("torbar.fail")), QStringLiteral("%1"))),
             qPrintable(line.text()));
    QVERIFY(line.text().contains(line.lastExit().error));

    // Once reported, a new check starts over.
    line.checkExit();
    QCOMPARE(line.text(), I18n::tr(QStringLiteral("torbar.checking")));
    QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 2, 10000);
}

void TestOnionStatusLine::readsOneCircuitAtATime()
{
    OnionStatusLine line(closedPort(), nullptr);
    QSignalSpy busy(&line, &OnionStatusLine::circuitBusy);
    QSignalSpy read(&line, &OnionStatusLine::circuitRead);
    line.readCircuit(QStringLiteral("site.test"));
    line.readCircuit(QStringLiteral("other.test")); // ignored: a reading is running
    QCOMPARE(busy.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(read.count(), 1, 10000);
    QVERIFY(!line.lastCircuit().known);
    QVERIFY(!line.lastCircuit().error.isEmpty());

    line.readCircuit(QString());
    QCOMPARE(busy.count(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(read.count(), 2, 10000);
    QTest::qWait(200);
    QCOMPARE(read.count(), 2);
}

QTEST_MAIN(TestOnionStatusLine)

#include "test_onionstatusline.moc"
