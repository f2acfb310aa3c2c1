/*
 * Subscribes to the page's findTextFinished signal and copies each result into the fields,
 * counting every report.
 */
#include "tests/support/findwatch.h"

#include <QWebEngineFindTextResult>
#include <QWebEnginePage>

FindWatch::FindWatch(QWebEnginePage* page)
{
    QObject::connect(page, &QWebEnginePage::findTextFinished, page, [this](const QWebEngineFindTextResult& r) {
        matches = r.numberOfMatches();
        active = r.activeMatch();
        ++reports;
    });
}
