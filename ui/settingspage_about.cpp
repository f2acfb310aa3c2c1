// The settings page's "About Vesk" card and the update check behind it.

#include "ui/settingspage.h"

#include "tor/torexitprobe.h"
#include "tor/torsocksport.h"
#include "ui/i18n.h"
#include "ui/theme.h"
#include "veskversion.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVersionNumber>

namespace {

// Default for torDownloadPage(); setServiceUrlsForTests falls back to it whenever it is handed an
// empty URL.
const QUrl kTorDownloadPage(QStringLiteral("https://www.torproject.org/download/tor/"));
// Default endpoint queried by checkForUpdates. Its JSON reply must carry a non-empty tag_name
// string, or the check reports an error.
const QUrl kLatestRelease(QStringLiteral("https://api.github.com/repos/vesk-browser/vesk-browser/releases/latest"));
// The project's download page, linked from the update-available text.
const char kDownloadLink[] =
    " <a href=\"https://github.com/vesk-browser/vesk-browser/releases/latest\" style=\"color:%1;\">%2</a>";
// Passed to setTransferTimeout, so a stalled request is aborted after 15 seconds. It then finishes
// with an error and reaches the error branch of the finished handler, which also re-enables the
// button.
constexpr int kUpdateTimeoutMs = 15000;

struct ServiceUrls
{
    QUrl torDownloadPage = kTorDownloadPage;
    QUrl latestRelease = kLatestRelease;
};

// A function-local static: the URLs start at the defaults on first use, and a test override lasts
// for the rest of the process, shared by every page.
ServiceUrls& serviceUrls()
{
    static ServiceUrls urls;
    return urls;
}

} // namespace

void SettingsPage::setServiceUrlsForTests(const QUrl& torDownloadPage, const QUrl& latestRelease)
{
    // An empty argument restores the default instead of storing an empty URL, so a test can reset
    // both addresses by passing two empty QUrls.
    serviceUrls().torDownloadPage = torDownloadPage.isEmpty() ? kTorDownloadPage : torDownloadPage;
    serviceUrls().latestRelease = latestRelease.isEmpty() ? kLatestRelease : latestRelease;
}

QUrl SettingsPage::torDownloadPage()
{
    return serviceUrls().torDownloadPage;
}

QUrl SettingsPage::latestReleaseUrl()
{
    return serviceUrls().latestRelease;
}

// updateButton and updateStatus are kept as members because checkForUpdates reads them, so this
// card must be built before any check can start.
void SettingsPage::buildAboutSection(QVBoxLayout* column)
{
    QFrame* card = addCard(column, I18n::tr("settings.about"));
    QVBoxLayout* body = cardBody(card);
    auto* row = new QHBoxLayout;
    auto* version = new QLabel(I18n::tr("about.version").arg(QLatin1String(VeskVersion::kVersion)), card);
    version->setObjectName(QStringLiteral("rowTitle"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    updateButton = button(I18n::tr("update.check"), card);
    row->addWidget(version);
    row->addStretch();
    row->addWidget(updateButton);
    body->addLayout(row);

    updateStatus = hint(QString());
    updateStatus->setTextFormat(Qt::RichText);
    updateStatus->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The label does not open links itself; a click is forwarded through openUrlRequested, so the
    // window's own handling of that signal applies.
    updateStatus->setOpenExternalLinks(false);
    // Starts hidden, since there is no result to show before the first check.
    updateStatus->hide();
    body->addSpacing(8);
    body->addWidget(updateStatus);
    body->addSpacing(8);
    auto* note = new QLabel(I18n::tr("update.note"), card);
    note->setObjectName(QStringLiteral("rowDesc"));
    note->setWordWrap(true);
    body->addWidget(note);

    connect(updateStatus, &QLabel::linkActivated, this,
            [this](const QString& link) { Q_EMIT openUrlRequested(QUrl(link)); });
    connect(updateButton, &QPushButton::clicked, this, [this] { checkForUpdates(); });
}

void SettingsPage::checkForUpdates()
{
    // The button stays disabled until the reply finishes, so a second click cannot start a
    // parallel request while one is in flight.
    updateButton->setEnabled(false);
    setStatus(updateStatus, I18n::tr("update.checking"), false);

    // An Onionize window asks through Tor like everything else it sends.
    QNetworkAccessManager* manager = torWindow ? makeTorNetwork(this, kTorSocksPort) : new QNetworkAccessManager(this);
    QNetworkRequest request(latestReleaseUrl());
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/vnd.github+json"));
    // The user agent carries the running version: VeskBrowser/ followed by kVersion.
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArray(QByteArrayLiteral("VeskBrowser/") + VeskVersion::kVersion));
    request.setTransferTimeout(kUpdateTimeoutMs);
    // A new manager and reply are made for each check, and the finished handler releases both.
    QNetworkReply* reply = manager->get(request);

    connect(reply, &QNetworkReply::finished, this, [this, reply, manager] {
        reply->deleteLater();
        manager->deleteLater();
        updateButton->setEnabled(true);
        // Parsing runs before the error test. A failed or non-JSON reply yields an empty tag, so
        // both cases land in the same error branch.
        QString tag = QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("tag_name")).toString();
        if (reply->error() != QNetworkReply::NoError || tag.isEmpty()) {
            setStatus(updateStatus, I18n::tr("update.error"), true);
            return;
        }
        // A leading v is dropped, so a tag such as v1.5.0 compares as 1.5.0.
        if (tag.startsWith(QLatin1Char('v'))) tag.remove(0, 1);
        const QVersionNumber current = QVersionNumber::fromString(QLatin1String(VeskVersion::kVersion));
        // Only a strictly newer release counts. With a current version of 1.4.0, a tag of 1.4.0 or
        // 1.3.9 reports up to date, while 1.5.0 offers the update.
        if (QVersionNumber::compare(QVersionNumber::fromString(tag), current) <= 0) {
            setStatus(updateStatus, I18n::tr("update.latest"), false);
            return;
        }
        // The tag comes from the network and this label shows rich text.
        const QString link =
            QLatin1String(kDownloadLink).arg(Theme::color("#e6c07b").name(), I18n::tr("update.open").toHtmlEscaped());
        setStatus(updateStatus, I18n::tr("update.available").arg(tag.toHtmlEscaped()) + link, false);
    });
}
