// The settings page's extensions card.

#include "ui/settingspage.h"

#include "browser/browserprofile.h"
#include "storage/vesksettings.h"
#include "ui/i18n.h"
#include "ui/switchbox.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

void SettingsPage::buildExtensionsSection(QVBoxLayout* column)
{
    const QString title = I18n::tr("settings.extensions");
    if (profile.flags.ephemeral) {
        QFrame* card = addCard(column, title);
        cardBody(card)->addWidget(hint(I18n::tr("ext.offhere")));
        return;
    }

    // The web engine of this Qt offers no extension API yet, so no profile
    // installs or lists extensions: the card keeps the switch, saved like any
    // other, and the install buttons and the list will be built here when a
    // profile supports them.
    QFrame* card = addCard(column, title, &extensionsSwitch, settings.extensionsOn);
    QVBoxLayout* body = cardBody(card);
    auto* note = new QLabel(I18n::tr("ext.note"), card);
    note->setObjectName(QStringLiteral("rowDesc"));
    note->setWordWrap(true);
    body->addWidget(note);
    if (!profile.flags.disk) {
        body->addSpacing(8);
        body->addWidget(hint(I18n::tr("ext.memory")));
    }
}
