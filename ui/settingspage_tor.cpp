// The settings page's "Onionize sessions" card: the Tor folder's integrity,
// its version, the newest Tor release, and the folder's update script.

#include "ui/settingspage.h"

#include "tor/torbundlestatus.h"
#include "tor/torcontrol.h"
#include "tor/torexitprobe.h"
#include "tor/torintegrity.h"
#include "tor/torlauncher.h"
#include "tor/torsocksport.h"
#include "tor/torupdaterun.h"
#include "ui/i18n.h"
#include "ui/plaintext.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QSysInfo>
#include <QVBoxLayout>

namespace {

// The newest expert bundle for this machine named in the download page.
QString latestBundleVersion(const QString& page)
{
    // Only "arm64" maps to "aarch64"; any other CPU name is treated as "x86_64". On arm64, for
    // example, the pattern matches "tor-expert-bundle-linux-aarch64-<digits and dots>.tar.gz".
    const QString arch = QSysInfo::currentCpuArchitecture() == QLatin1String("arm64") ? QStringLiteral("aarch64")
                                                                                      : QStringLiteral("x86_64");
    const QRegularExpression name(
        QStringLiteral("tor-expert-bundle-%1-%2-([0-9.]+)\\.tar\\.gz").arg(QStringLiteral("linux"), arch));
    // Only the first match in the page is used. With no match, captured(1) is empty, which the
    // caller shows as a failed check.
    return name.match(page).captured(1);
}

// Plain-text format means text put in this label is never read as rich text. Word wrap keeps long
// lines inside the card.
QLabel* plainLabel(const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

void SettingsPage::buildTorSection(QVBoxLayout* column)
{
    QFrame* card = addCard(column, I18n::tr("settings.anon"));
    QVBoxLayout* body = cardBody(card);
    body->addWidget(hint(I18n::tr("tor.help")));
    body->addSpacing(10);

    // The folder is hashed and its tor asked in the background, once per
    // process while its files stay the same: the card shows at once.
    auto* chip = new QLabel(card);
    // The trailing stretch keeps the chip at its own width on the left instead of spreading across
    // the row.
    auto* chipRow = new QHBoxLayout;
    chipRow->addWidget(chip);
    chipRow->addStretch();
    body->addLayout(chipRow);
    body->addSpacing(6);

    QLabel* control = hint(I18n::tr("tor.control"));
    // The tooltip shows the control socket path with a "unix:" prefix, passed through
    // PlainText::toolTip.
    control->setToolTip(PlainText::toolTip(QStringLiteral("unix:") + TorControl::socketPath()));
    body->addWidget(control);
    body->addSpacing(6);

    QLabel* version = plainLabel("mono", card);
    // The version text can be selected with the mouse so it can be copied.
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(version);
    body->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    QPushButton* checkButton = button(I18n::tr("check.tor"), card);
    QPushButton* updateTorButton = button(I18n::tr("update.tor"), card);
    buttons->addWidget(checkButton);
    buttons->addWidget(updateTorButton);
    buttons->addStretch();
    body->addLayout(buttons);

    QLabel* status = plainLabel("hint", card);
    // The status line stays hidden until a release check finishes or the update run reports a
    // state.
    status->hide();
    body->addSpacing(6);
    body->addWidget(status);

    // An installed, read-only copy has no update script beside it. An
    // Onionize window does not run it: its downloads would leave outside Tor.
    const bool onion = torWindow;
    // The script is empty in an Onionize window, and also when canonicalFilePath finds no file at
    // that path. Either way the update button is disabled, and its tooltip names which case
    // applies.
    const QString script =
        onion ? QString()
              : QFileInfo(TorIntegrity::executableDir() + QStringLiteral("/../scripts/fetch-tor")).canonicalFilePath();
    if (script.isEmpty()) {
        updateTorButton->setEnabled(false);
        updateTorButton->setToolTip(I18n::tr(onion ? "tor.update.onion" : "tor.update.installed"));
    }

    // The connection's context is the version label, so clicks stop being handled once that label
    // is gone. Each click creates a new network manager parented to the label.
    connect(checkButton, &QPushButton::clicked, version, [version, status, onion] {
        // An Onionize window asks through Tor, like everything else it sends.
        QNetworkAccessManager* manager =
            onion ? makeTorNetwork(version, kTorSocksPort) : new QNetworkAccessManager(version);
        QNetworkReply* reply = manager->get(QNetworkRequest(torDownloadPage()));
        connect(reply, &QNetworkReply::finished, version, [reply, manager, status] {
            // An error page (404, 503, ...) is no release page, whatever it names.
            const QByteArray page = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
            const QString latest = latestBundleVersion(QString::fromUtf8(page));
            status->setText(latest.isEmpty() ? I18n::tr("tor.latest.fail") : I18n::tr("tor.latest").arg(latest));
            status->show();
            // The reply and its manager are both released after each answer, so repeated checks do
            // not pile up managers under the label.
            reply->deleteLater();
            manager->deleteLater();
        });
    });

    TorBundleStatus& bundle = TorBundleStatus::instance();
    // There are three looks. Not checked yet is pending; checked with Passed is ok; anything else
    // checked is bad. For the bad look, the text key further separates Failed from every other
    // status.
    auto showBundle = [chip, version](const TorBundleStatus::Snapshot& now) {
        const TorIntegrity::Status state = now.result.status;
        const bool passed = now.checked && state == TorIntegrity::Status::Passed;
        const char* name = !now.checked ? "statusPending" : passed ? "statusOk" : "statusBad";
        const char* key = !now.checked                            ? "tor.integrity.pending"
                          : passed                                ? "tor.integrity.ok"
                          : state == TorIntegrity::Status::Failed ? "tor.integrity.fail"
                                                                  : "tor.integrity.none";
        chip->setObjectName(QLatin1String(name));
        chip->setText((!now.checked ? QStringLiteral("…  ")
                       : passed     ? QStringLiteral("✓  ")
                                    : QStringLiteral("✕  ")) +
                      I18n::tr(key));
        chip->setToolTip(now.checked ? PlainText::toolTip(TorIntegrity::describe(now.result)) : QString());
        // The object name picks the chip's style, so the style is re-polished for a changed name
        // to take effect.
        chip->style()->unpolish(chip);
        chip->style()->polish(chip);
        version->setText(now.versionKnown ? now.versionText : I18n::tr("tor.version.pending"));
    };
    // The card is drawn from the current snapshot now, then again on each changed signal for as
    // long as the chip exists.
    showBundle(bundle.snapshot());
    connect(&bundle, &TorBundleStatus::changed, chip,
            [showBundle] { showBundle(TorBundleStatus::instance().snapshot()); });

    // The script's run is the window's: a rebuilt page shows how it went.
    TorUpdateRun* run = TorUpdateRun::of(QWidget::window());
    auto showRun = [updateTorButton, status, script](TorUpdateRun::State state) {
        // The button is clickable only when a script was found and no run is in progress.
        updateTorButton->setEnabled(!script.isEmpty() && state != TorUpdateRun::State::Running);
        const char* key = state == TorUpdateRun::State::Running     ? "tor.updating"
                          : state == TorUpdateRun::State::Succeeded ? "tor.update.rebuild"
                          : state == TorUpdateRun::State::Failed    ? "tor.update.fail"
                                                                    : nullptr;
        // Any other state leaves the status line as it was.
        if (!key) return;
        status->setText(I18n::tr(key));
        status->show();
    };
    showRun(run->state());
    connect(run, &TorUpdateRun::stateChanged, status, showRun);
    // Because the button is disabled while `script` is empty, start is only reached with a found
    // script path.
    connect(updateTorButton, &QPushButton::clicked, run, [run, script] { run->start(script); });
}
