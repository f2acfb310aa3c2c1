// The settings page's privacy, passwords and bookmarks cards.

#include "ui/settingspage.h"

#include "browser/blocklist.h"
#include "browser/elementhiding.h"
#include "storage/vesksettings.h"
#include "ui/i18n.h"
#include "ui/switchbox.h"
#include "ui/togglerow.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Builds one host-list box filled with the saved text and sized to a fixed height. When `locked`
// is true the box is disabled, so it shows the text but cannot be edited.
QPlainTextEdit* hostList(QWidget* parent, const QString& name, const QString& text, const char* placeholder, int height,
                         bool locked)
{
    auto* edit = new QPlainTextEdit(text, parent);
    edit->setPlaceholderText(QLatin1String(placeholder));
    edit->setFixedHeight(height);
    edit->setAccessibleName(name);
    edit->setEnabled(!locked);
    return edit;
}

} // namespace

void SettingsPage::buildPrivacySection(QVBoxLayout* column)
{
    // A const reference: building the card only reads the saved values, and each switch starts at
    // its stored state.
    const VeskSettings& s = settings;
    QFrame* card = addCard(column, I18n::tr("settings.privacy"));
    QVBoxLayout* body = cardBody(card);
    clearCookiesSwitch = addToggle(body, I18n::tr("clear.cookies"), s.clearCookiesOnExit);
    body->addWidget(divider());
    clearCacheSwitch = addToggle(body, I18n::tr("clear.cache"), s.clearCacheOnExit);
    body->addWidget(divider());
    blockPopupsSwitch = addToggle(body, I18n::tr("block.popups"), s.blockPopups);
    body->addWidget(divider());
    keepLoginsSwitch = addToggle(body, I18n::tr("keep.logins"), s.keepLogins);
    // The restart hint sits right under its switch. The 8 px bottom margin keeps it apart from the
    // divider that follows.
    keepLoginsHint = hint(I18n::tr("keep.logins.restart"));
    keepLoginsHint->setContentsMargins(0, 0, 0, 8);
    body->addWidget(keepLoginsHint);
    body->addWidget(divider());
    httpsOnlySwitch = addToggle(body, I18n::tr("https.only"), s.httpsOnly);
    body->addWidget(divider());
    veskFilterSwitch = addToggle(body, I18n::tr("vesk.filter"), s.veskFilter);

    // The filter's own options mean nothing while the filter is off.
    QWidget* filterBlock = switchedBody(card, veskFilterSwitch);
    // The cast relies on switchedBody having given the block a QVBoxLayout.
    auto* filter = static_cast<QVBoxLayout*>(filterBlock->layout());
    filter->setContentsMargins(0, 4, 0, 0);
    filter->setSpacing(6);
    ubolSwitch = addToggle(filter, I18n::tr("filter.ubol"), s.ubolLists);
    filter->addWidget(hint(I18n::tr("filter.ubol.note")));
    // What the lists give, once they have been read (they load beside the start-up).
    const BlockList* rules = s.veskFilter && s.ubolLists ? BlockList::ubolIfReady() : nullptr;
    const ElementHiding* hiding = s.veskFilter && s.ubolLists ? ElementHiding::processIfReady() : nullptr;
    if (rules && hiding) {
        // The first placeholder gets simple plus rule counts, the second the pattern count, and
        // the third generic plus specific hiding counts. For example, 100 simple, 20 rules, 5
        // patterns and 30+10 hiding rules give 120, 5 and 40.
        QLabel* counts = hint(I18n::tr("filter.ubol.counts")
                                  .arg(rules->simpleCount() + rules->ruleCount())
                                  .arg(rules->patternCount())
                                  .arg(hiding->genericCount() + hiding->specificCount()));
        // The object name lets a style sheet pick out this label.
        counts->setObjectName(QStringLiteral("filterCounts"));
        filter->addWidget(counts);
    }
    filter->addSpacing(6);
    const QString extraName = I18n::tr("filter.extra");
    filter->addWidget(fieldLabel(extraName));
    // Both lists follow sensitiveLocked, so the two are editable or disabled together. Only their
    // placeholder and height (88 against 70) differ.
    filterExtraEdit = hostList(filterBlock, extraName, s.filterExtra, "tracker.example.com", 88, s.sensitiveLocked);
    filter->addWidget(filterExtraEdit);
    filter->addSpacing(6);
    const QString allowName = I18n::tr("filter.allow");
    filter->addWidget(fieldLabel(allowName));
    filterAllowEdit = hostList(filterBlock, allowName, s.filterAllow, "cdn.example.com", 70, s.sensitiveLocked);
    filter->addWidget(filterAllowEdit);

    // The wipe button goes into `body`, not the switched filter block, so it stays outside the
    // part tied to the filter switch.
    body->addSpacing(8);
    QPushButton* wipe = button(I18n::tr("wipe.now"), card);
    wipe->setObjectName(QStringLiteral("dangerBtn"));
    body->addWidget(wipe, 0, Qt::AlignLeft);
    // The lambda only emits the signal. The wipe is left to whatever is connected to
    // wipeRequested.
    connect(wipe, &QPushButton::clicked, this, [this] { Q_EMIT wipeRequested(); });
}

void SettingsPage::buildPasswordsSection(QVBoxLayout* column)
{
    // addCard puts the header switch into savePasswordsSwitch through its pointer argument. That
    // has to happen before switchedBody uses the switch on the next line.
    QFrame* card = addCard(column, I18n::tr("settings.passwords"), &savePasswordsSwitch, settings.savePasswords);
    QWidget* body = switchedBody(card, savePasswordsSwitch);
    auto* layout = static_cast<QVBoxLayout*>(body->layout());
    autofillSwitch = addToggle(layout, I18n::tr("autofill"), settings.autofillLogins);
    layout->addSpacing(8);
    QPushButton* change = button(I18n::tr("change.vault"), body);
    layout->addWidget(change, 0, Qt::AlignLeft);
    // Clicking only emits the request; no vault work is done here.
    connect(change, &QPushButton::clicked, this, [this] { Q_EMIT masterPasswordChangeRequested(); });
}

void SettingsPage::buildBookmarksSection(QVBoxLayout* column)
{
    // This follows the same pattern as the passwords card: the header switch is filled in by
    // addCard and then drives the switched body.
    QFrame* card = addCard(column, I18n::tr("settings.bookmarks"), &bookmarksSwitch, settings.bookmarksEnabled);
    QWidget* body = switchedBody(card, bookmarksSwitch);
    auto* layout = static_cast<QVBoxLayout*>(body->layout());
    // The fourth argument gives the toggle a description line under its title.
    showBookmarksSwitch =
        addToggle(layout, I18n::tr("show.bookmarks"), settings.showBookmarksOnHome, I18n::tr("bookmarks.hint"));
    layout->addWidget(divider());
    lockBookmarksSwitch =
        addToggle(layout, I18n::tr("lock.bookmarks"), settings.lockBookmarks, I18n::tr("lock.bookmarks.d"));
}
