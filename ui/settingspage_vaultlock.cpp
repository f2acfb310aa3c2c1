// The settings page's vault-lock card: idle auto-lock, lock on sleep, and the
// way to unlock settings that the vault keeps sealed.

#include "ui/settingspage.h"

#include "browser/browserprofile.h"
#include "storage/vesksettings.h"
#include "ui/i18n.h"
#include "ui/switchbox.h"
#include "ui/togglerow.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr int kMaxAutoLockMinutes = 720;

} // namespace

void SettingsPage::buildVaultLockSection(QVBoxLayout* column)
{
    QFrame* card = addCard(column, I18n::tr("settings.security"));
    QVBoxLayout* body = cardBody(card);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    const QString idleTitle = I18n::tr("autolock.idle");
    auto* title = new QLabel(idleTitle, card);
    title->setObjectName(QStringLiteral("rowTitle"));
    title->setWordWrap(true);
    auto* desc = new QLabel(I18n::tr("autolock.idle.d"), card);
    desc->setObjectName(QStringLiteral("rowDesc"));
    desc->setWordWrap(true);
    text->addWidget(title);
    text->addWidget(desc);
    row->addLayout(text, 1);

    autoLockBox = new QSpinBox(card);
    autoLockBox->setRange(0, kMaxAutoLockMinutes);
    autoLockBox->setSpecialValueText(I18n::tr("autolock.off"));
    autoLockBox->setSuffix(I18n::tr("autolock.min"));
    autoLockBox->setValue(settings.autoLockMinutes);
    autoLockBox->setAccessibleName(idleTitle);
    row->addWidget(autoLockBox, 0, Qt::AlignVCenter);
    body->addLayout(row);

    body->addSpacing(8);
    body->addWidget(divider());
    lockOnSleepSwitch = addToggle(body, I18n::tr("autolock.sleep"), settings.lockOnSleep);
    connect(autoLockBox, &QSpinBox::valueChanged, this, [this] { persist(); });

    // An anonymous window never opens the vault, so it offers no unlock.
    if (!settings.sensitiveLocked || profile.flags.ephemeral) return;
    body->addWidget(divider());
    body->addSpacing(10);
    body->addWidget(hint(I18n::tr("sensitive.locked")));
    body->addSpacing(8);
    auto* unlockRow = new QHBoxLayout;
    QPushButton* unlock = button(I18n::tr("sensitive.unlock"), card);
    unlockRow->addWidget(unlock);
    unlockRow->addStretch();
    body->addLayout(unlockRow);
    // A successful unlock rebuilds this page, which then shows the real values.
    connect(unlock, &QPushButton::clicked, this, [this] { Q_EMIT unlockRequested(); });
}
