/*
 * Each setting of the pane lives in the user defaults: controls write there, and observers bring
 * changes back into the fonts, pop-ups and appearance shown. The theme is the exception, since its
 * colours are kept in m_theme, loaded for the current appearance, and changed through its setters.
 * updateEditorAppearance() picks the appearance first, then loads the theme, then redraws the
 * wells and font samples that read both. The widgets must be built before any of these updates
 * run, because the font samples are used without a null check.
 */
#include "editors/NVLEditorPreferencesController.h"

#include "editors/NVLEditorTextView.h"
#include "editors/NVLFontPreviewView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString RichTextFontNameKey = QStringLiteral("NVLEditRichTextFontName");
const QString RichTextFontSizeKey = QStringLiteral("NVLEditRichTextFontSize");
const QString SourceFontNameKey = QStringLiteral("NVLEditFontName");
// This key holds a number, read with doubleForKey(), although it ends in Name. The text identifies
// the stored setting, so another spelling would no longer find a saved size.
const QString SourceFontSizeKey = QStringLiteral("NVLEditFontSizeName");

} // namespace

const QStringList& NVLEditorPreferencesController::resetKeysBeforeTheme()
{
    // AlwaysUseLightColorsKey has to be in this list: resetToDefaultValues() reads it again, once
    // removed, to decide which appearance's default theme to load.
    static const QStringList keys{QStringLiteral("NVLItemWindowAutomaticallyConstrainMarginsInFullScreen"),
                                  QStringLiteral("NVLItemWindowConfirmBeforeSavingDraftToFeed"),
                                  QStringLiteral("NVLEditorTextFieldAutocompletes"),
                                  QStringLiteral("NVLFeedItemAutomaticPublicationDate"),
                                  RichTextFontNameKey,
                                  RichTextFontSizeKey,
                                  SourceFontNameKey,
                                  SourceFontSizeKey,
                                  AlwaysUseLightColorsKey};
    return keys;
}

const QStringList& NVLEditorPreferencesController::resetKeysAfterTheme()
{
    static const QStringList keys{
        QStringLiteral("NVLEditorDefaultLinkTarget"),   QStringLiteral("NVLEditorDefaultLinkRelAttribute"),
        QStringLiteral("NVLHTMLPreferredBoldTag"),      QStringLiteral("NVLHTMLPreferredItalicTag"),
        QStringLiteral("NVLMarkdownPreferredBullet"),   QStringLiteral("NVLMarkdownPreferredStrong"),
        QStringLiteral("NVLMarkdownPreferredEmphasis"), QStringLiteral("NVLMarkdownPreferredHardReturn")};
    return keys;
}

NVLEditorPreferencesController::NVLEditorPreferencesController(const EditorServices& services, QWidget* parent)
    : NVLPreferencesViewController(services.defaults, parent), m_services(services)
{
    setObjectName(toolbarIdentifier());
    setWindowTitle(title());
    // The controls come first, as the next calls fill the wells and the font samples that
    // buildView() makes.
    buildView();
    updateEditorAppearance();
    updateFontPreviews();
    // Font writes from this pane come back this way too: fontDidChange() only stores the family
    // and size, and the samples are refreshed by these observers.
    for (const QString& key : {RichTextFontNameKey, RichTextFontSizeKey, SourceFontNameKey, SourceFontSizeKey}) {
        m_observations.push_back(m_services.defaults.observe(key, [this](const QVariant&) { updateFontPreviews(); }));
    }
    m_observations.push_back(
        m_services.defaults.observe(AlwaysUseLightColorsKey, [this](const QVariant&) { updateEditorAppearance(); }));
}

NVLEditorPreferencesController::~NVLEditorPreferencesController() = default;

// Makes a pop-up whose items pair a visible title with the value to store. Two local functions do
// the binding: show brings a stored value into the pop-up, and store writes the user's choice
// back. The key also becomes the object name.
QComboBox* NVLEditorPreferencesController::makeChoice(const QString& key,
                                                      const QList<std::pair<QString, QVariant>>& choices, bool editable)
{
    auto* combo = new QComboBox(this);
    combo->setObjectName(key);
    combo->setEditable(editable);
    for (const auto& [title, value] : choices) {
        combo->addItem(title, value);
    }
    const auto show = [combo](const QVariant& value) {
        // A value arriving from the defaults is shown without the combo announcing it as a change
        // of its own.
        const QSignalBlocker blocker(combo);
        int index = -1;
        for (int i = 0; i < combo->count(); ++i) {
            // Values are compared as text, so a bold tag stored as the number 1 or as the string
            // "1" selects <strong> alike. A missing key reads as empty text and so matches the
            // None item where there is one.
            if (combo->itemData(i).toString() == value.toString()) {
                index = i;
            }
        }
        // A stored value that matches no item is shown as free text in an editable pop-up. A fixed
        // one keeps its present selection, which is the first item when it has just been filled.
        if (index >= 0) {
            combo->setCurrentIndex(index);
        } else if (combo->isEditable()) {
            combo->setEditText(value.toString());
        }
    };
    show(m_services.defaults.value(key));
    const auto store = [combo, key, &defaults = m_services.defaults] {
        // The lookup goes by the visible text, which covers both picked and typed entries: typing
        // _blank finds that item and stores its data, while " custom " matches no title and is
        // stored trimmed as "custom".
        const int index = combo->findText(combo->currentText());
        const QVariant value = index >= 0 ? combo->itemData(index) : QVariant(combo->currentText().trimmed());
        // Comparing first keeps an unchanged field from being written again, for instance when the
        // focus merely leaves it or when one choice sends both signals connected below.
        if (defaults.value(key).toString() != value.toString()) {
            // An empty target or rel means none: the key goes, so nothing is added to links.
            defaults.setValue(key, value.toString().isEmpty() ? QVariant() : value);
        }
    };
    if (editable) {
        // Typed text is stored on Return or when the field loses the focus, not at each keystroke,
        // so half-typed values don't reach the defaults.
        connect(combo->lineEdit(), &QLineEdit::editingFinished, this, store);
        connect(combo, &QComboBox::activated, this, store);
    } else {
        connect(combo, &QComboBox::activated, this, store);
    }
    // Follows changes made elsewhere, the reset included. The callback keeps a plain pointer to
    // the combo, a child widget; m_observations is a member, so it is destroyed before the base
    // class deletes the children.
    m_observations.push_back(m_services.defaults.observe(key, show));
    return combo;
}

void NVLEditorPreferencesController::buildView()
{
    auto* column = new QVBoxLayout(this);
    // Fonts.
    auto* fonts = new QGroupBox(tr("Fonts"), this);
    auto* fontForm = new QFormLayout(fonts);
    // Builds one row and returns its sample. The button opens the sample's font panel, the sample
    // reports the chosen font, and fontDidChange() tells the two rows apart by the sample's
    // address.
    const auto fontRow = [this, fontForm](const QString& label, const QString& name) {
        auto* preview = new NVLFontPreviewView(this);
        preview->setObjectName(name);
        auto* choose = new QPushButton(tr("Select…"), this);
        choose->setObjectName(name + QStringLiteral("Button"));
        connect(choose, &QPushButton::clicked, preview, &NVLFontPreviewView::showFontPanel);
        connect(preview, &NVLFontPreviewView::didChangeFont, this,
                [this, preview](const QFont& font) { fontDidChange(preview, font); });
        auto* row = new QHBoxLayout;
        row->addWidget(preview, 1);
        row->addWidget(choose);
        fontForm->addRow(label, row);
        return preview;
    };
    m_richTextFontPreview = fontRow(tr("Rich text:"), QStringLiteral("richTextFontPreview"));
    m_plainTextFontPreview = fontRow(tr("HTML and Markdown:"), QStringLiteral("plainTextFontPreview"));
    column->addWidget(fonts);

    // The source editor's colours.
    auto* colors = new QGroupBox(tr("HTML Colors"), this);
    auto* colorColumn = new QVBoxLayout(colors);
    auto* wells = new QHBoxLayout;
    // The order must stay that of ThemeColor, since the wells are appended in this order and later
    // found by the enum's number: Attributes is 2, so its button has to be m_wells[2]. The colour
    // arrays in updateWells() and showColorDialog() rely on the same order.
    const QList<std::pair<ThemeColor, QString>> names{{ThemeColor::Text, tr("Text")},
                                                      {ThemeColor::Tags, tr("Tags")},
                                                      {ThemeColor::Attributes, tr("Attributes")},
                                                      {ThemeColor::Values, tr("Values")}};
    for (const auto& [which, name] : names) {
        auto* well = new QPushButton(name, this);
        well->setObjectName(QStringLiteral("colorWell%1").arg(int(which)));
        well->setAccessibleName(tr("%1 Color").arg(name));
        // The copy into a new which is needed because a structured binding can't be captured by
        // name in C++17.
        connect(well, &QPushButton::clicked, this, [this, which = which] { showColorDialog(which); });
        wells->addWidget(well);
        m_wells.append(well);
    }
    wells->addStretch(1);
    colorColumn->addLayout(wells);
    m_themeLabel = new QLabel(this);
    m_themeLabel->setObjectName(QStringLiteral("themeLabel"));
    colorColumn->addWidget(m_themeLabel);
    // The box only changes the default; the observer set up in the constructor then switches the
    // appearance, theme and wells.
    colorColumn->addWidget(makeCheckBox(tr("Always use light colors"), AlwaysUseLightColorsKey));
    column->addWidget(colors);
    buildSettings(column);
    column->addStretch(1);
    column->addLayout(makeButtonRow());
}

void NVLEditorPreferencesController::buildSettings(QVBoxLayout* column)
{
    // The item window.
    auto* window = new QGroupBox(tr("Item Windows"), this);
    auto* windowColumn = new QVBoxLayout(window);
    windowColumn->addWidget(makeCheckBox(tr("Constrain the margins in full screen"),
                                         QStringLiteral("NVLItemWindowAutomaticallyConstrainMarginsInFullScreen")));
    windowColumn->addWidget(makeCheckBox(tr("Ask before saving a draft to the feed"),
                                         QStringLiteral("NVLItemWindowConfirmBeforeSavingDraftToFeed")));
    windowColumn->addWidget(
        makeCheckBox(tr("Suggest completions in text fields"), QStringLiteral("NVLEditorTextFieldAutocompletes")));
    windowColumn->addWidget(makeCheckBox(tr("Set the publication date of new items automatically"),
                                         QStringLiteral("NVLFeedItemAutomaticPublicationDate")));
    column->addWidget(window);

    // Tags the editors write.
    auto* tags = new QGroupBox(tr("Tags"), this);
    auto* tagForm = new QFormLayout(tags);
    // The two tag choices store the numbers 0 and 1 rather than the tag's text, so the order of
    // the titles may change but not the number that belongs to each.
    tagForm->addRow(tr("Bold:"), makeChoice(QStringLiteral("NVLHTMLPreferredBoldTag"),
                                            {{QStringLiteral("<b>"), 0}, {QStringLiteral("<strong>"), 1}}, false));
    tagForm->addRow(tr("Italic:"), makeChoice(QStringLiteral("NVLHTMLPreferredItalicTag"),
                                              {{QStringLiteral("<i>"), 0}, {QStringLiteral("<em>"), 1}}, false));
    // None carries an empty value, which makeChoice() turns into removing the key. Being editable,
    // this pop-up also takes target names that aren't listed.
    tagForm->addRow(tr("Link target:"), makeChoice(QStringLiteral("NVLEditorDefaultLinkTarget"),
                                                   {{tr("None"), QString()},
                                                    {QStringLiteral("_blank"), QStringLiteral("_blank")},
                                                    {QStringLiteral("_self"), QStringLiteral("_self")},
                                                    {QStringLiteral("_parent"), QStringLiteral("_parent")},
                                                    {QStringLiteral("_top"), QStringLiteral("_top")}},
                                                   true));
    tagForm->addRow(tr("Link rel:"), makeChoice(QStringLiteral("NVLEditorDefaultLinkRelAttribute"),
                                                {{tr("None"), QString()},
                                                 {QStringLiteral("nofollow"), QStringLiteral("nofollow")},
                                                 {QStringLiteral("noopener"), QStringLiteral("noopener")},
                                                 {QStringLiteral("noreferrer"), QStringLiteral("noreferrer")}},
                                                true));
    // For the Markdown markers the title and the stored value are the same text, so each is given
    // once.
    const auto same = [](std::initializer_list<const char*> values) {
        QList<std::pair<QString, QVariant>> choices;
        for (const char* value : values) {
            choices.append({QString::fromUtf8(value), QString::fromUtf8(value)});
        }
        return choices;
    };
    tagForm->addRow(tr("Markdown bullet:"),
                    makeChoice(QStringLiteral("NVLMarkdownPreferredBullet"), same({"*", "-", "+"}), false));
    tagForm->addRow(tr("Markdown strong:"),
                    makeChoice(QStringLiteral("NVLMarkdownPreferredStrong"), same({"**", "__"}), false));
    tagForm->addRow(tr("Markdown emphasis:"),
                    makeChoice(QStringLiteral("NVLMarkdownPreferredEmphasis"), same({"_", "*"}), false));
    tagForm->addRow(tr("Markdown rule:"),
                    makeChoice(QStringLiteral("NVLMarkdownPreferredHardReturn"), same({"***", "---", "___"}), false));
    column->addWidget(tags);
}

QPushButton* NVLEditorPreferencesController::colorWell(ThemeColor which) const
{
    // value() gives null for an index outside the list, so asking before the wells are built
    // returns no button instead of failing.
    return m_wells.value(int(which));
}

void NVLEditorPreferencesController::updateEditorAppearance()
{
    // Dark needs both conditions: the light-colours switch is off and the application's palette is
    // dark. With the switch on, a dark desktop still gives the light theme.
    const bool dark = !m_services.defaults.boolForKey(AlwaysUseLightColorsKey) &&
                      NVLEditorTextView::isDarkAppearance(QApplication::palette());
    m_appearance = dark ? NVLEditorTheme::Appearance::Dark : NVLEditorTheme::Appearance::Light;
    // The theme is read after the appearance is settled, and before the wells and samples are
    // redrawn from it.
    m_theme = NVLEditorTheme::savedThemeForAppearance(m_appearance, m_services.defaults);
    updateWells();
    updateFontPreviews();
}

void NVLEditorPreferencesController::updateWells()
{
    // Indexed by well number, in the order of ThemeColor: colors[1] is the tags' colour and
    // belongs on the Tags button. A further well needs an entry here as well, because the loop
    // runs over the wells.
    const QColor colors[] = {m_theme.textColor(), m_theme.tagsColor(), m_theme.tagAttributesColor(),
                             m_theme.tagValuesColor()};
    // The swatch follows the font's height and is twice as wide: a height of 16 gives 32 by 16.
    const int side = fontMetrics().height();
    for (int i = 0; i < m_wells.size(); ++i) {
        QPixmap swatch(side * 2, side);
        swatch.fill(colors[i]);
        QPainter painter(&swatch);
        painter.setPen(palette().color(QPalette::Mid));
        // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so a 32
        // by 16 swatch needs a 31 by 15 rectangle for its right and bottom edges to stay inside.
        painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
        // Painting has to end before the pixmap is copied into the icon.
        painter.end();
        m_wells[i]->setIcon(QIcon(swatch));
        m_wells[i]->setIconSize(swatch.size());
        m_wells[i]->setToolTip(colors[i].name());
    }
    if (m_themeLabel != nullptr) {
        m_themeLabel->setText(m_appearance == NVLEditorTheme::Appearance::Dark
                                  ? tr("Colors of the dark appearance; the light one keeps its own.")
                                  : tr("Colors of the light appearance; the dark one keeps its own."));
    }
}

void NVLEditorPreferencesController::updateFontPreviews()
{
    // The samples show the editors' own colours: black on white in the light appearance, whatever
    // the desktop's are.
    QPalette look = QApplication::palette();
    // In the dark appearance the application's palette is used unchanged, as that palette being
    // dark is what selected it.
    if (m_appearance == NVLEditorTheme::Appearance::Light) {
        look.setColor(QPalette::Base, Qt::white);
        look.setColor(QPalette::Text, Qt::black);
        look.setColor(QPalette::Mid, QColor(0xb0, 0xb0, 0xb0));
    }
    for (NVLFontPreviewView* preview : {m_richTextFontPreview, m_plainTextFontPreview}) {
        preview->setPalette(look);
    }
    m_richTextFontPreview->setFontName(m_services.defaults.stringForKey(RichTextFontNameKey));
    m_richTextFontPreview->setFontSize(m_services.defaults.doubleForKey(RichTextFontSizeKey));
    m_plainTextFontPreview->setFontName(m_services.defaults.stringForKey(SourceFontNameKey));
    m_plainTextFontPreview->setFontSize(m_services.defaults.doubleForKey(SourceFontSizeKey));
    // The source sample alone takes the theme's text colour; the rich-text sample keeps the
    // palette's.
    m_plainTextFontPreview->setTextColor(m_theme.textColor());
}

void NVLEditorPreferencesController::fontDidChange(NVLFontPreviewView* preview, const QFont& font)
{
    // A sample other than the rich-text one counts as the source editor's, so a third sample would
    // need its own case here.
    const bool rich = preview == m_richTextFontPreview;
    // The size first: the name's change then re-renders once with both.
    m_services.defaults.setValue(rich ? RichTextFontSizeKey : SourceFontSizeKey, double(float(font.pointSizeF())));
    m_services.defaults.setValue(rich ? RichTextFontNameKey : SourceFontNameKey, font.family());
}

void NVLEditorPreferencesController::showColorDialog(ThemeColor which)
{
    // Kept in a member because the dialog's connection is made once, at the first opening. After
    // Tags and then Values, a captured argument would still say Tags, while the member says Values
    // when the colour is accepted.
    m_editedColor = which;
    // The dialog belongs to the window, not to this pane. If the window has deleted it, the
    // QPointer reads null and a new one is made.
    if (!m_colorDialog) {
        m_colorDialog = new QColorDialog(window());
        m_colorDialog->setObjectName(QStringLiteral("colorDialog"));
        m_colorDialog->setWindowModality(Qt::WindowModal);
        m_colorDialog->setOption(QColorDialog::ShowAlphaChannel, false);
        // colorSelected is sent when the dialog is accepted, so trying colours and then cancelling
        // leaves the theme as it was.
        connect(m_colorDialog, &QColorDialog::colorSelected, this,
                [this](const QColor& color) { setThemeColor(m_editedColor, color); });
    }
    const QColor colors[] = {m_theme.textColor(), m_theme.tagsColor(), m_theme.tagAttributesColor(),
                             m_theme.tagValuesColor()};
    // Set at every opening, since the reused dialog still holds the colour of the well edited
    // before.
    m_colorDialog->setCurrentColor(colors[int(which)]);
    m_colorDialog->setWindowTitle(colorWell(which)->accessibleName());
    m_colorDialog->open();
}

void NVLEditorPreferencesController::setThemeColor(ThemeColor which, const QColor& color)
{
    // Alpha is dropped: (10, 20, 30) at half opacity is stored as (10, 20, 30) fully opaque.
    const QColor opaque(color.red(), color.green(), color.blue());
    switch (which) {
    case ThemeColor::Text:
        m_theme.setTextColor(opaque, m_services.defaults);
        break;
    case ThemeColor::Tags:
        m_theme.setTagsColor(opaque, m_services.defaults);
        break;
    case ThemeColor::Attributes:
        m_theme.setTagAttributesColor(opaque, m_services.defaults);
        break;
    case ThemeColor::Values:
        m_theme.setTagValuesColor(opaque, m_services.defaults);
        break;
    }
    // This pane doesn't listen to the theme's own notification, so it redraws itself. The samples
    // are included because the source one shows the theme's text colour.
    updateWells();
    updateFontPreviews();
}

// The order matters: the first keys go, the appearance is worked out again from what is left, the
// default theme is loaded and announced, and then the remaining keys go. The wells and samples are
// redrawn last, from the final theme and fonts.
void NVLEditorPreferencesController::resetToDefaultValues()
{
    for (const QString& key : resetKeysBeforeTheme()) {
        m_services.defaults.remove(key);
    }
    // The light-colours switch is back at its registered value: the appearance may have changed.
    const bool dark = !m_services.defaults.boolForKey(AlwaysUseLightColorsKey) &&
                      NVLEditorTextView::isDarkAppearance(QApplication::palette());
    m_appearance = dark ? NVLEditorTheme::Appearance::Dark : NVLEditorTheme::Appearance::Light;
    // Assigned after the removals, because the light-colours observer runs
    // updateEditorAppearance(), which puts the saved theme into m_theme. The default is that of
    // the current appearance.
    m_theme = NVLEditorTheme::defaultThemeForAppearance(m_appearance, m_services.defaults);
    m_services.notifications.post(NVLEditorThemeDidChangeNotification);
    for (const QString& key : resetKeysAfterTheme()) {
        m_services.defaults.remove(key);
    }
    updateWells();
    updateFontPreviews();
}

void NVLEditorPreferencesController::changeEvent(QEvent* event)
{
    NVLPreferencesViewController::changeEvent(event);
    // A change of the desktop's colours arrives here and may turn the appearance from light to
    // dark or back. The update sets palettes on the child samples, not on this widget, so it
    // doesn't call itself again.
    if (event->type() == QEvent::PaletteChange) {
        updateEditorAppearance();
    }
}
