// The settings page's "Onionize sessions" card: the Tor folder's integrity,
// its version, the newest Tor release, and the folder's update script.

#include "ui/settingspage.h"

#include "tor/torcontrol.h"
#include "tor/torexitprobe.h"
#include "tor/torintegrity.h"
#include "tor/torlauncher.h"
#include "tor/torsocksport.h"
#include "ui/i18n.h"
#include "ui/plaintext.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QVBoxLayout>

namespace {

constexpr int kVersionWaitMs = 3000;

// The folder, what its tor says of itself, and what the build baked in.
// Checked again right before the folder's tor is run.
QString torVersionText()
{
    const TorIntegrity::Result result = TorIntegrity::verifyBundle();
    if (result.status != TorIntegrity::Status::Passed) return TorIntegrity::describe(result);
    QProcess tor;
    tor.setProcessEnvironment(torProcessEnvironment(result.dir));
    tor.start(result.torBinary, {QStringLiteral("--version")});
    if (!tor.waitForFinished(kVersionWaitMs) && tor.state() != QProcess::NotRunning) {
        tor.kill();
        tor.waitForFinished();
    }
    QString line = QString::fromUtf8(tor.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line.isEmpty()) line = QStringLiteral("tor: ?");
    QString text = result.dir + QLatin1Char('\n') + line;
    const QString baked = TorIntegrity::bakedBundleInfo().section(QLatin1Char('\n'), 0, 0);
    if (!baked.isEmpty()) text += QLatin1Char('\n') + baked;
    return text;
}

// The newest expert bundle for this machine named in the download page.
QString latestBundleVersion(const QString& page)
{
    const QString arch = QSysInfo::currentCpuArchitecture() == QLatin1String("arm64") ? QStringLiteral("aarch64")
                                                                                      : QStringLiteral("x86_64");
    const QRegularExpression name(
        QStringLiteral("tor-expert-bundle-%1-%2-([0-9.]+)\\.tar\\.gz").arg(QStringLiteral("linux"), arch));
    return name.match(page).captured(1);
}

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

    const TorIntegrity::Result check = TorIntegrity::verifyBundle();
    const bool passed = check.status == TorIntegrity::Status::Passed;
    auto* chip = new QLabel(card);
    chip->setObjectName(passed ? QStringLiteral("statusOk") : QStringLiteral("statusBad"));
    const char* chipKey = passed                                         ? "tor.integrity.ok"
                          : check.status == TorIntegrity::Status::Failed ? "tor.integrity.fail"
                                                                         : "tor.integrity.none";
    chip->setText((passed ? QStringLiteral("✓  ") : QStringLiteral("✕  ")) + I18n::tr(chipKey));
    chip->setToolTip(PlainText::toolTip(TorIntegrity::describe(check)));
    auto* chipRow = new QHBoxLayout;
    chipRow->addWidget(chip);
    chipRow->addStretch();
    body->addLayout(chipRow);
    body->addSpacing(6);

    QLabel* control = hint(I18n::tr("tor.control"));
    control->setToolTip(PlainText::toolTip(QStringLiteral("unix:") + TorControl::socketPath()));
    body->addWidget(control);
    body->addSpacing(6);

    QLabel* version = plainLabel("mono", card);
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    version->setText(torVersionText());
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
    status->hide();
    body->addSpacing(6);
    body->addWidget(status);

    // An installed, read-only copy has no update script beside it. An
    // Onionize window does not run it: its downloads would leave outside Tor.
    const bool onion = torWindow;
    const QString script =
        onion ? QString()
              : QFileInfo(TorIntegrity::executableDir() + QStringLiteral("/../scripts/fetch-tor")).canonicalFilePath();
    if (script.isEmpty()) {
        updateTorButton->setEnabled(false);
        updateTorButton->setToolTip(I18n::tr(onion ? "tor.update.onion" : "tor.update.installed"));
    }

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
            reply->deleteLater();
            manager->deleteLater();
        });
    });

    connect(updateTorButton, &QPushButton::clicked, this, [this, script, updateTorButton, status] {
        if (script.isEmpty()) return;
        status->setText(I18n::tr("tor.updating"));
        status->show();
        updateTorButton->setEnabled(false);
        // The script reports its progress in the terminal that started the browser.
        auto* process = new QProcess(this);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->setWorkingDirectory(QFileInfo(script).path() + QStringLiteral("/.."));
        auto done = [process, updateTorButton, status](bool ok) {
            status->setText(I18n::tr(ok ? "tor.update.rebuild" : "tor.update.fail"));
            updateTorButton->setEnabled(true);
            process->deleteLater();
        };
        connect(process, &QProcess::finished, updateTorButton,
                [done](int code, QProcess::ExitStatus exit) { done(exit == QProcess::NormalExit && code == 0); });
        // Without bash no finished signal ever comes.
        connect(process, &QProcess::errorOccurred, updateTorButton, [done](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) done(false);
        });
        process->start(QStringLiteral("bash"), {script});
    });
}
