/*
 * Fails every request on the scheme it is installed for with RequestDenied.
 */
#include "browser/refuseveskscheme.h"

#include <QWebEngineUrlRequestJob>

RefuseVeskScheme::~RefuseVeskScheme() = default;

void RefuseVeskScheme::requestStarted(QWebEngineUrlRequestJob* job)
{
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
}
