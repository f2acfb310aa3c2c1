// The settings page's cards for language, theme, search, files and performance.

#include "ui/settingspage.h"

#include "browser/searchengine.h"
#include "storage/searchtemplate.h"
#include "storage/vesksettings.h"
#include "ui/i18n.h"
#include "ui/motion.h"
#include "ui/switchbox.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace {

// Duration of the fade that reveals the low-RAM restart hint when the switch moves away from the
// mode the process is running in.
constexpr int kHintFadeMs = 140;

// Entries of a picker: the shown label and the stored value.
using Choices = std::vector<std::pair<QString, QString>>;

// A combo box with the value as each item's data, showing `selected` (or the
// first entry when no value matches).
QComboBox* makePicker(QWidget* parent, const QString& name, const Choices& choices, const QString& selected)
{
    auto* picker = new QComboBox(parent);
    picker->setCursor(Qt::PointingHandCursor);
    picker->setAccessibleName(name);
    for (const auto& [label, value] : choices)
        picker->addItem(label, value);
    // findData returns -1 when no item holds the stored value, for example a language code not in
    // the list. qMax turns that into index 0, so the first entry is shown.
    picker->setCurrentIndex(qMax(0, picker->findData(selected)));
    return picker;
}

// A trailing stretch keeps the widget at its natural width on the left of the card instead of
// filling the row.
QHBoxLayout* leftAligned(QWidget* widget)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(widget);
    row->addStretch();
    return row;
}

} // namespace

void SettingsPage::buildLanguageSection(QVBoxLayout* column)
{
    const QString title = I18n::tr("settings.language");
    QFrame* card = addCard(column, title);
    const Choices choices{
        {I18n::tr("lang.system"), QStringLiteral("system")}, {I18n::tr("lang.en"), QStringLiteral("en")},
        {I18n::tr("lang.de"), QStringLiteral("de")},         {I18n::tr("lang.fr"), QStringLiteral("fr")},
        {I18n::tr("lang.it"), QStringLiteral("it")},         {I18n::tr("lang.zh"), QStringLiteral("zh")}};
    // The picker is filled and set before the connect below, so selecting the stored value emits
    // no signal to this page and saves nothing.
    QComboBox* picker = makePicker(card, title, choices, settings.language);
    cardBody(card)->addLayout(leftAligned(picker));

    connect(picker, &QComboBox::currentIndexChanged, this, [this, picker] {
        const QString language = picker->currentData().toString();
        // I18n switches before the record goes out, so the window and this page read the new texts
        // when they are rebuilt on languageChanged.
        I18n::setLanguage(language);
        // The record takes every other control's current state from fromControls; the chosen
        // language is set on top of it.
        VeskSettings changed = fromControls();
        changed.language = language;
        Q_EMIT settingsSaved(changed);
        Q_EMIT languageChanged();
    });
}

void SettingsPage::buildThemeSection(QVBoxLayout* column)
{
    const QString title = I18n::tr("settings.theme");
    QFrame* card = addCard(column, title);
    QVBoxLayout* body = cardBody(card);
    const Choices choices{{I18n::tr("theme.vesk"), QStringLiteral("vesk")},
                          {I18n::tr("theme.system"), QStringLiteral("system")},
                          {I18n::tr("theme.light"), QStringLiteral("light")}};
    QComboBox* picker = makePicker(card, title, choices, Theme::normalize(settings.theme));
    body->addLayout(leftAligned(picker));
    body->addSpacing(10);
    auto* desc = new QLabel(I18n::tr("theme.d"), card);
    desc->setObjectName(QStringLiteral("rowDesc"));
    desc->setWordWrap(true);
    body->addWidget(desc);
    // Web pages take the theme from engine flags fixed at start-up.
    if (Theme::startTheme() != Theme::normalize(settings.theme)) {
        body->addSpacing(6);
        body->addWidget(hint(I18n::tr("theme.restart")));
    }

    connect(picker, &QComboBox::currentIndexChanged, this, [this, picker] {
        const QString theme = picker->currentData().toString();
        // This starts from the window's record rather than fromControls and leaves through
        // settingsStored, so the theme is saved without the other controls being applied.
        VeskSettings changed = settings;
        changed.theme = theme;
        Q_EMIT settingsStored(changed);
        // The record is handed over before Theme changes. themeChanged then makes the window
        // re-style and rebuild this page, and the slot touches nothing after that emit.
        Theme::setCurrent(theme);
        Q_EMIT themeChanged();
    });
}

void SettingsPage::buildSearchSection(QVBoxLayout* column)
{
    QFrame* card = addCard(column, I18n::tr("settings.search"));
    QVBoxLayout* body = cardBody(card);
    const QString pickerName = I18n::tr("search.engine");
    body->addWidget(fieldLabel(pickerName));
    body->addSpacing(8);

    Choices choices{{I18n::tr("search.ddg"), QStringLiteral("ddg")},
                    {QStringLiteral("Startpage"), QStringLiteral("startpage")}};
    // The custom entry and the URL field exist only if the stored engine is custom or the stored
    // template is detected as custom. Otherwise there are two choices, and customSearchBox and
    // searchUrlEdit stay null.
    const bool custom = settings.searchEngine == QLatin1String("custom") ||
                        SearchTemplate::detect(settings.searchTemplate) == QLatin1String("custom");
    if (custom) choices.emplace_back(I18n::tr("search.custom"), QStringLiteral("custom"));
    searchPicker = makePicker(card, pickerName, choices, settings.searchEngine);
    // While sensitiveLocked is set, the engine picker, the URL field and the folder button are all
    // disabled.
    searchPicker->setEnabled(!settings.sensitiveLocked);
    body->addLayout(leftAligned(searchPicker));

    if (custom) {
        customSearchBox = new QWidget(card);
        auto* box = new QVBoxLayout(customSearchBox);
        box->setContentsMargins(0, 8, 0, 0);
        box->setSpacing(6);
        const QString urlLabel = I18n::tr("search.url");
        box->addWidget(fieldLabel(urlLabel));
        searchUrlEdit = new QLineEdit(settings.searchTemplate, customSearchBox);
        searchUrlEdit->setPlaceholderText(SearchTemplate::ddg());
        searchUrlEdit->setAccessibleName(urlLabel);
        searchUrlEdit->setEnabled(!settings.sensitiveLocked);
        box->addWidget(searchUrlEdit);
        body->addWidget(customSearchBox);
    }
    body->addSpacing(6);
    searchFallbackHint = hint(I18n::tr("search.fallback"));
    body->addWidget(searchFallbackHint);

    // A picker change is saved at once through persist, after updateSearchFields has adjusted the
    // fields.
    connect(searchPicker, &QComboBox::currentIndexChanged, this, [this] {
        SearchEngine::clearInherited();
        updateSearchFields();
        persist();
    });
    // Only a custom setup has a URL field to watch.
    if (searchUrlEdit) {
        // Each keystroke only updates the fields. The save waits for editingFinished, so a
        // half-typed template is not saved per character.
        connect(searchUrlEdit, &QLineEdit::textChanged, this, [this] { updateSearchFields(); });
        // textEdited, unlike textChanged, fires only for user edits, so a programmatic setText
        // does not call clearInherited.
        connect(searchUrlEdit, &QLineEdit::textEdited, this, [] { SearchEngine::clearInherited(); });
        connect(searchUrlEdit, &QLineEdit::editingFinished, this, [this] { persist(); });
    }
}

void SettingsPage::buildFilesSection(QVBoxLayout* column)
{
    QFrame* card = addCard(column, I18n::tr("settings.files"));
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    QString title = I18n::tr("download.folder").trimmed();
    // The translated label may end in a colon, which is cut for the row title: "Download folder:"
    // becomes "Download folder". The second trim then removes any space left before it.
    if (title.endsWith(QLatin1Char(':'))) title.chop(1);
    auto* titleLabel = new QLabel(title.trimmed(), card);
    titleLabel->setObjectName(QStringLiteral("rowTitle"));
    downloadDirLabel = new QLabel(settings.downloadDir, card);
    downloadDirLabel->setObjectName(QStringLiteral("mono"));
    // Plain text, so a folder name containing markup characters shows literally.
    downloadDirLabel->setTextFormat(Qt::PlainText);
    downloadDirLabel->setWordWrap(true);
    downloadDirLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->addWidget(titleLabel);
    text->addWidget(downloadDirLabel);
    row->addLayout(text, 1);
    chooseFolderButton = button(I18n::tr("choose.folder"), card);
    chooseFolderButton->setEnabled(!settings.sensitiveLocked);
    row->addWidget(chooseFolderButton, 0, Qt::AlignVCenter);
    cardBody(card)->addLayout(row);

    connect(chooseFolderButton, &QPushButton::clicked, this, [this] {
        // Checked again at click time, because the button's enabled state was set only when the
        // page was built.
        if (settings.sensitiveLocked) return;
        const QString dir = QFileDialog::getExistingDirectory(this, I18n::tr("downloads"), settings.downloadDir,
                                                              QFileDialog::ShowDirsOnly);
        // An empty result means the dialog was cancelled; nothing is stored and the label keeps
        // the old path.
        if (dir.isEmpty()) return;
        // Only the download folder changes. The record goes out through settingsStored, so it is
        // saved without being applied.
        VeskSettings changed = settings;
        changed.downloadDir = dir;
        downloadDirLabel->setText(dir);
        Q_EMIT settingsStored(changed);
    });
}

void SettingsPage::buildPerformanceSection(QVBoxLayout* column)
{
    QFrame* card = addCard(column, I18n::tr("settings.performance"));
    QVBoxLayout* body = cardBody(card);
    lowRamSwitch = addToggle(body, I18n::tr("low.ram"), settings.lowRamMode, I18n::tr("low.ram.d"));
    // The engine's process limits were fixed when this process started.
    lowEndRunning =
        qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--enable-low-end-device-mode"));
    lowRamHint = hint(I18n::tr("low.ram.restart"));
    // The restart hint shows while the saved choice differs from the running mode, for example
    // when the saved mode is on but the process started without the flag.
    lowRamHint->setVisible(lowEndRunning != settings.lowRamMode);
    body->addWidget(lowRamHint);

    connect(lowRamSwitch, &SwitchBox::toggled, this, [this](bool on) {
        // Toggling back to the running mode hides the hint; toggling away from it fades the hint
        // in.
        if (on == lowEndRunning)
            lowRamHint->hide();
        else
            Motion::fadeIn(lowRamHint, kHintFadeMs);
    });
}
