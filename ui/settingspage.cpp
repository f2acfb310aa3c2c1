/*
 * Builds the settings page as a centred column of cards; each section builder adds its controls
 * and keeps pointers to them in members. Controls start from the stored settings, and only after
 * all of them are built does connectSaving() link them. From then on, each change calls persist(),
 * which reads every control back into a copy of the settings and emits settingsSaved. The readers
 * check controls for null before use. Once the page is built, the cards fade in one after another.
 */
#include "ui/settingspage.h"

#include "browser/browserprofile.h"
#include "browser/searchengine.h"
#include "storage/vesksettings.h"
#include "ui/i18n.h"
#include "ui/motion.h"
#include "ui/switchbox.h"
#include "ui/theme.h"
#include "ui/togglerow.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The widest the column grows; in wider windows the extra width goes to the stretches on both
// sides.
constexpr int kColumnWidth = 760;
constexpr int kCardFadeMs = 180;
// Each card starts its fade this much after the one before, so the fifth card (n = 4) waits 100
// ms.
constexpr int kCardFadeStepMs = 25;
constexpr int kHintFadeMs = 140;

} // namespace

SettingsPage::SettingsPage(const VeskSettings& settings_, const BrowserProfile& profile_, bool tor_, QWidget* parent)
    : QWidget(parent), settings(settings_), profile(profile_), torWindow(tor_)
{
    setObjectName(QStringLiteral("settingsRoot"));
    setAttribute(Qt::WA_StyledBackground, true);
    Theme::setStyle(this, Theme::styleSheet(QStringLiteral(":/styles/settingspage.qss")));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 0, 24, 0);
    auto* columnWidget = new QWidget(this);
    columnWidget->setMaximumWidth(kColumnWidth);
    // A stretch of 1 on each side against 100 for the column: the column takes nearly all the
    // width until it reaches kColumnWidth, and then the sides share the rest.
    outer->addStretch(1);
    outer->addWidget(columnWidget, 100);
    outer->addStretch(1);

    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 36, 0, 40);
    column->setSpacing(16);

    auto* title = new QLabel(I18n::tr("settings"), columnWidget);
    title->setObjectName(QStringLiteral("pageTitle"));
    auto* subtitle = new QLabel(I18n::tr("settings.subtitle"), columnWidget);
    subtitle->setObjectName(QStringLiteral("pageSubtitle"));
    column->addWidget(title);
    column->addWidget(subtitle);
    column->addSpacing(6);

    // Sections appear, and fade in, in this order.
    buildLanguageSection(column);
    buildThemeSection(column);
    buildPrivacySection(column);
    buildPasswordsSection(column);
    buildVaultLockSection(column);
    buildBookmarksSection(column);
    buildSearchSection(column);
    buildFilesSection(column);
    buildPerformanceSection(column);
    buildExtensionsSection(column);
    buildTorSection(column);
    buildAboutSection(column);

    column->addSpacing(4);
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    auto* footer =
        new QLabel(I18n::tr("data.dir").arg(dataDir) + QLatin1Char('\n') + I18n::tr("data.note"), columnWidget);
    footer->setObjectName(QStringLiteral("footer"));
    // Plain text, so the folder path is shown as the characters it is.
    footer->setTextFormat(Qt::PlainText);
    footer->setWordWrap(true);
    footer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(footer);
    column->addStretch();

    // Brings the restart hint and the custom-search fields in line with the controls' starting
    // state; saving is connected only after this.
    updateRestartHint();
    updateSearchFields();
    connectSaving();

    int n = 0;
    // Only cards directly under the column widget are faded; addCard creates each card as a child
    // of that widget.
    const auto cards = columnWidget->findChildren<QFrame*>(QStringLiteral("card"), Qt::FindDirectChildrenOnly);
    for (QFrame* card : cards)
        Motion::fadeIn(card, kCardFadeMs, kCardFadeStepMs * n++);
}

QString SettingsPage::buttonText(const QString& text)
{
    QString doubled = text;
    // QPushButton reads & as a shortcut marker, so doubling it shows a literal ampersand: "Import
    // & export" becomes "Import && export".
    return doubled.replace(QLatin1Char('&'), QLatin1String("&&"));
}

void SettingsPage::setStatus(QLabel* label, const QString& text, bool error)
{
    // The label's style rules depend on its object name, so the style is unpolished and polished
    // again to apply the rules for the new name.
    label->setObjectName(error ? QStringLiteral("rowError") : QStringLiteral("hint"));
    label->style()->unpolish(label);
    label->style()->polish(label);
    label->setText(text);
    label->show();
}

QFrame* SettingsPage::addCard(QVBoxLayout* column, const QString& title, SwitchBox** titleSwitch, bool on)
{
    auto* card = new QFrame(column->parentWidget());
    card->setObjectName(QStringLiteral("card"));
    auto* body = new QVBoxLayout(card);
    body->setContentsMargins(22, 18, 22, 18);
    body->setSpacing(0);
    // With a switch pointer, the title is a toggle row whose switch is handed back through that
    // pointer; without one, it is a plain label with a gap below it.
    if (titleSwitch) {
        auto* row = new ToggleRow(title, QString(), card);
        row->titleLabel()->setObjectName(QStringLiteral("sectionTitle"));
        row->rowLayout()->setContentsMargins(0, 0, 0, 6);
        row->switchBox()->setAccessibleName(title);
        row->switchBox()->setChecked(on);
        *titleSwitch = row->switchBox();
        body->addWidget(row);
    } else {
        auto* label = new QLabel(title, card);
        label->setObjectName(QStringLiteral("sectionTitle"));
        body->addWidget(label);
        body->addSpacing(10);
    }
    column->addWidget(card);
    return card;
}

SwitchBox* SettingsPage::addToggle(QVBoxLayout* layout, const QString& title, bool on, const QString& description)
{
    auto* row = new ToggleRow(title, description, layout->parentWidget());
    row->switchBox()->setChecked(on);
    layout->addWidget(row);
    return row->switchBox();
}

QLabel* SettingsPage::fieldLabel(const QString& text)
{
    // No parent: the layout the caller adds it to reparents it.
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("fieldLabel"));
    label->setWordWrap(true);
    return label;
}

QFrame* SettingsPage::divider()
{
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    return line;
}

QLabel* SettingsPage::hint(const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("hint"));
    label->setWordWrap(true);
    return label;
}

QPushButton* SettingsPage::button(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(buttonText(text), parent);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QVBoxLayout* SettingsPage::cardBody(QFrame* card)
{
    // Valid only for frames made by addCard, whose layout is a QVBoxLayout.
    return static_cast<QVBoxLayout*>(card->layout());
}

QWidget* SettingsPage::switchedBody(QFrame* card, SwitchBox* box)
{
    auto* body = new QWidget(card);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The body follows the switch: it is disabled while the switch is off and enabled as soon as
    // it is turned on.
    body->setEnabled(box->isChecked());
    connect(box, &SwitchBox::toggled, body, &QWidget::setEnabled);
    cardBody(card)->addWidget(body);
    return body;
}

// Saving is wired only now that every control holds its stored state, so
// building the page writes nothing.
void SettingsPage::connectSaving()
{
    // Toggling any of these saves the whole settings; a null entry is a switch its section did not
    // build.
    const SwitchBox* saving[] = {autofillSwitch,      clearCookiesSwitch,  clearCacheSwitch,    blockPopupsSwitch,
                                 keepLoginsSwitch,    httpsOnlySwitch,     veskFilterSwitch,    ubolSwitch,
                                 savePasswordsSwitch, bookmarksSwitch,     showBookmarksSwitch, lowRamSwitch,
                                 extensionsSwitch,    lockBookmarksSwitch, lockOnSleepSwitch};
    for (const SwitchBox* box : saving)
        if (box) connect(box, &SwitchBox::toggled, this, [this] { persist(); });
    // Each text change in the two filter lists emits a save.
    for (QPlainTextEdit* edit : {filterExtraEdit, filterAllowEdit})
        if (edit) connect(edit, &QPlainTextEdit::textChanged, this, [this] { persist(); });
    // These two switches feed BrowserProfile::wantsDisk in updateRestartHint, so each toggle
    // refreshes the hint.
    for (SwitchBox* box : {keepLoginsSwitch, extensionsSwitch})
        if (box) connect(box, &SwitchBox::toggled, this, [this] { updateRestartHint(); });
}

void SettingsPage::persist()
{
    Q_EMIT settingsSaved(fromControls());
}

VeskSettings SettingsPage::fromControls() const
{
    // A missing switch reads as off for the fields set through on(), while the fields set under an
    // if keep their stored value.
    auto on = [](const SwitchBox* box) { return box && box->isChecked(); };
    // Starting from the stored settings keeps every field this page does not show.
    VeskSettings s = settings;
    s.savePasswords = on(savePasswordsSwitch);
    s.autofillLogins = on(autofillSwitch);
    s.bookmarksEnabled = on(bookmarksSwitch);
    s.showBookmarksOnHome = on(showBookmarksSwitch);
    s.clearCookiesOnExit = on(clearCookiesSwitch);
    s.clearCacheOnExit = on(clearCacheSwitch);
    s.blockPopups = on(blockPopupsSwitch);
    s.keepLogins = on(keepLoginsSwitch);
    s.httpsOnly = on(httpsOnlySwitch);
    s.veskFilter = on(veskFilterSwitch);
    s.ubolLists = on(ubolSwitch);

    // While the vault keeps them sealed these hold placeholders: never save them.
    if (!s.sensitiveLocked) {
        if (filterExtraEdit) s.filterExtra = filterExtraEdit->toPlainText();
        if (filterAllowEdit) s.filterAllow = filterAllowEdit->toPlainText();
        if (searchPicker) s.searchEngine = searchPicker->currentData().toString();
        // Trimmed here, unlike the probe in updateSearchFields, which tests the raw text.
        if (searchUrlEdit) s.searchTemplate = searchUrlEdit->text().trimmed();
    }

    if (lockBookmarksSwitch) s.lockBookmarks = lockBookmarksSwitch->isChecked();
    if (autoLockBox) s.autoLockMinutes = autoLockBox->value();
    if (lockOnSleepSwitch) s.lockOnSleep = lockOnSleepSwitch->isChecked();
    s.lowRamMode = on(lowRamSwitch);
    if (extensionsSwitch) s.extensionsOn = extensionsSwitch->isChecked();

    // Kept logins live in cookies; clearing them on exit would defeat the point.
    if (s.keepLogins) s.clearCookiesOnExit = false;
    return s;
}

void SettingsPage::updateRestartHint()
{
    if (!keepLoginsHint) return;
    // Builds the settings the switches now ask for, then compares the storage they need with what
    // the running profile has.
    VeskSettings wanted = settings;
    wanted.keepLogins = keepLoginsSwitch && keepLoginsSwitch->isChecked();
    if (extensionsSwitch) wanted.extensionsOn = extensionsSwitch->isChecked();
    // An ephemeral profile never shows the hint. For example, if wantsDisk(wanted) is false while
    // profile.flags.disk is true, the hint fades in; toggling back hides it at once, without a
    // fade.
    if (profile.flags.ephemeral || BrowserProfile::wantsDisk(wanted) == profile.flags.disk) {
        keepLoginsHint->hide();
        return;
    }
    // Faded in only when hidden, so repeated toggles do not restart the fade on a hint already
    // shown.
    if (keepLoginsHint->isHidden()) Motion::fadeIn(keepLoginsHint, kHintFadeMs);
}

void SettingsPage::updateSearchFields()
{
    if (!searchPicker) return;
    const QString engine = searchPicker->currentData().toString();
    // The custom URL fields appear only for the "custom" engine.
    if (customSearchBox) customSearchBox->setVisible(engine == QLatin1String("custom"));
    // The probe starts from defaults and carries only the engine and template under test, so
    // templateFor judges those alone.
    VeskSettings probe = VeskSettings::defaults();
    probe.searchEngine = engine;
    // Before the URL field exists, the stored template is tested instead.
    probe.searchTemplate = searchUrlEdit ? searchUrlEdit->text() : settings.searchTemplate;
    bool fellBack = false;
    SearchEngine::templateFor(probe, &fellBack);
    // The hint shows exactly when templateFor sets fellBack; the template it returns is not needed
    // here.
    if (searchFallbackHint) searchFallbackHint->setVisible(fellBack);
}
