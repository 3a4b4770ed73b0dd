/*
 * Builds the sheet that edits the values a feed's new items start with. It works on its own copy
 * of the feed in a context whose parent is the feed's context, so edits stay apart until Save
 * passes them on, and Cancel rolls them back. Private lays out sections of rows, hides those whose
 * extension or generation is off, and shows the validation messages. The two text editors are
 * filled at each showing and written back only on Save. Saving runs in a fixed order: commit the
 * rows, tokens and editors, validate, then store in two steps.
 */
#include "itemeditor/NVLItemEditTemplateController.h"

#include "editors/NVLEditorHTMLTextView.h"
#include "editors/NVLEditorPodcastSummaryTextView.h"
#include "editors/NVLEditorRichTextView.h"
#include "editors/NVLEditorTextView.h"
#include "editors/TextCheckingSwitches.h"
#include "itemeditor/NVLItemTemplateCustomFields.h"
#include "itemeditor/NVLItemTemplateRows.h"
#include "itemeditorcore/DescriptionConversion.h"
#include "itemeditorcore/ItemDescriptionDefaults.h"
#include "itemeditorcore/ItemFieldChoices.h"
#include "itemeditorcore/ItemTemplateValidation.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/MarkdownMarkers.h"
#include "useroperations/ItemOperations.h"
#include "useroperations/ValueOperations.h"
#include "widgets/FormWheelFilter.h"
#include "widgets/NVLTokenField.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using Kind = NVLItemTemplateFieldViewController::ValueKind;

// Both editors read and write through these paths. The defaults are stored on the feed itself, so
// the sheet's context covers them like the rows' values.
const QString DefaultDescriptionKeyPath = QStringLiteral("itemDefaultValues.descriptionText");
const QString DefaultSummaryKeyPath = QStringLiteral("itemDefaultValues.podcastAttributes.summary");

// The default description in the editor of the feed's editing mode, made again at every showing
// since the mode may have changed; what it stores is what the item editor would store.
class TemplateDescriptionEditor final : public QWidget {
public:
    // Makes only the label. The editor comes with the first rebuild(), and until then editor() is
    // null. The minimum height of ten text lines holds the room meanwhile.
    TemplateDescriptionEditor(const EditorServices& services, NVLFeed* feed, QWidget* parent)
        : QWidget(parent), m_services(services), m_feed(feed)
    {
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(0, 0, 0, 0);
        m_column->addWidget(new QLabel(NVLItemEditTemplateController::tr("Default Description:"), this));
        setMinimumHeight(fontMetrics().height() * 10);
    }

    // Throws away the previous editor along with text not yet committed, and starts from the
    // stored default. Both pointers are cleared first because editor() and commitEditing() tell
    // the kind of editor by which pointer is set.
    void rebuild()
    {
        delete m_source;
        delete m_rich;
        m_source = nullptr;
        m_rich = nullptr;
        // The mode is kept for commitEditing(): text must be converted back by the mode it was
        // loaded in, even if the feed's setting changes while the sheet is open.
        m_mode = DescriptionConversion::modeFromValue(m_feed->value(QStringLiteral("settings.itemEditingMode")));
        const QString html = m_feed->value(DefaultDescriptionKeyPath).toString();
        nvl::UserDefaults& defaults = m_services.defaults;
        if (m_mode == NVLItemEditingMode::RichText) {
            m_rich = new NVLEditorRichTextView(m_services, this);
            m_rich->textView()->setGrowsWithText(false);
            m_rich->textChecking()->bindToDefaults(defaults);
            (void)m_rich->readHTMLBody(html, m_feed->value(QStringLiteral("channel.link")).toUrl());
            // The loaded text is the starting point, not an edit. commitEditing() skips an
            // unmodified document, so opening the sheet and saving leaves the stored HTML as it
            // was instead of writing it back through the editor's own conversion.
            m_rich->document()->setModified(false);
            m_rich->setFrameShape(QFrame::StyledPanel);
            m_column->addWidget(m_rich, 1);
        } else {
            m_source = new NVLEditorHTMLTextView(m_services, this);
            m_source->textView()->setGrowsWithText(false);
            m_source->textChecking()->bindToDefaults(defaults);
            m_source->setShowSyntaxColoring(defaults.boolForKey(ItemDescriptionDefaults::ShowSyntaxColoringKey));
            m_source->setUseMarkdown(m_mode == NVLItemEditingMode::Markdown);
            m_source->setFont(
                ItemDescriptionDefaults::sourceEditorFont(defaults.value(ItemDescriptionDefaults::EditFontNameKey),
                                                          defaults.value(ItemDescriptionDefaults::EditFontSizeKey)));
            // Tab moves to the next control, as in the rows of the form, instead of putting a tab
            // character into the text.
            m_source->setTabChangesFocus(true);
            // Turns the stored HTML into what this mode shows. commitEditing() goes the opposite
            // way with storedDescription() and keeps only its HTML, so a change to one conversion
            // has to fit the other.
            m_source->setPlainText(
                DescriptionConversion::editorText(m_mode, html, QString(), nvl::MarkdownMarkers::fromUserDefaults()));
            m_source->document()->setModified(false);
            m_source->setFrameShape(QFrame::StyledPanel);
            m_column->addWidget(m_source, 1);
        }
        editor()->setAccessibleName(NVLItemEditTemplateController::tr("Default Description"));
    }

    // The casts give both branches one type, which the conditional operator needs.
    QWidget* editor() const { return m_rich ? static_cast<QWidget*>(m_rich) : static_cast<QWidget*>(m_source); }

    // Writes the text into the feed's default if it was changed since it was loaded or last
    // committed. The value goes only into the sheet's context; saveChanges() carries it further.
    void commitEditing()
    {
        QString html;
        if (m_rich) {
            if (!m_rich->document()->isModified()) {
                return;
            }
            // An emptied text is no default rather than an empty paragraph.
            html = m_rich->document()->isEmpty() ? QString() : m_rich->HTMLString().value_or(QString());
            // Clearing the flag makes the commit repeatable: when saveChanges() stops at an error
            // and Save is pressed again, the text is written again only if it was edited in
            // between.
            m_rich->document()->setModified(false);
        } else if (m_source) {
            if (!m_source->document()->isModified()) {
                return;
            }
            html = DescriptionConversion::storedDescription(m_mode, m_source->toPlainText()).html;
            m_source->document()->setModified(false);
        }
        // An empty result is stored as a null value, so the feed has no default description rather
        // than an empty one.
        ItemTemplateValues::setValue(m_feed, DefaultDescriptionKeyPath, html.isEmpty() ? QVariant() : QVariant(html));
    }

private:
    EditorServices m_services;
    NVLFeed* m_feed;
    QVBoxLayout* m_column;
    NVLItemEditingMode m_mode = NVLItemEditingMode::HTML;
    NVLEditorHTMLTextView* m_source = nullptr;
    NVLEditorRichTextView* m_rich = nullptr;
};

// The episode summary new podcast items start with, as plain text.
class TemplateSummaryEditor final : public QWidget {
public:
    // Unlike the description editor, this one does not depend on the editing mode, so it is made
    // once and only its text is replaced by load().
    TemplateSummaryEditor(NVLFeed* feed, nvl::UserDefaults& defaults, QWidget* parent)
        : QWidget(parent), m_feed(feed), m_text(new NVLEditorPodcastSummaryTextView(this))
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new QLabel(NVLItemEditTemplateController::tr("Default Episode Summary:"), this));
        column->addWidget(m_text);
        m_text->textView()->setGrowsWithText(false);
        m_text->setTabChangesFocus(true);
        m_text->setMinimumHeight(fontMetrics().height() * 6);
        m_text->setFrameShape(QFrame::StyledPanel);
        m_text->textChecking()->bindToDefaults(defaults);
    }

    NVLEditorPodcastSummaryTextView* textView() const { return m_text; }

    // Replaces whatever the editor holds with the stored default. The modified flag is cleared
    // afterwards so that commitEditing() sees only what the user types.
    void load()
    {
        m_text->setPlainText(m_feed->value(DefaultSummaryKeyPath).toString());
        m_text->document()->setModified(false);
    }

    // Follows the same rule as the description: unchanged text is not written, and emptied text
    // becomes a null value. The text is stored as typed, without a conversion.
    void commitEditing()
    {
        if (!m_text->document()->isModified()) {
            return;
        }
        const QString text = m_text->toPlainText();
        ItemTemplateValues::setValue(m_feed, DefaultSummaryKeyPath, text.isEmpty() ? QVariant() : QVariant(text));
        m_text->document()->setModified(false);
    }

private:
    NVLFeed* m_feed;
    NVLEditorPodcastSummaryTextView* m_text;
};

} // namespace

class NVLItemEditTemplateController::Private {
public:
    // A header and the widgets added after it, up to the next header. The function is asked again
    // at every updateVisibility(), so it has to read the feed's current state rather than a value
    // captured when the section was built.
    struct Section {
        NVLItemTemplateHeaderViewController* header;
        QList<QWidget*> widgets;
        std::function<bool()> shown;
    };
    // A row of a section that shows only while a second condition holds as well.
    struct Condition {
        QWidget* row;
        std::function<bool()> holds;
    };

    // Only stores its arguments. The sheet sets m_labelWidth after this and before
    // buildSections(), since addField() hands the width to each row as it is made.
    Private(NVLItemEditTemplateController* sheet, QVBoxLayout* column, nvl::UserDefaults& defaults)
        : m_sheet(sheet), m_column(column), m_defaults(defaults)
    {
    }

    // Reads the sheet's pointer at each call. This is the copy in the sheet's own context, not the
    // feed passed to the sheet's constructor, and it is null if that copy could not be fetched.
    NVLFeed* feed() const { return m_sheet->m_feed; }

    // Opens a section: what addWidget() and addField() add from here on belongs to it, until the
    // next call. The order of calls is therefore the order on screen as well as the grouping.
    void addSection(const QString& title, std::function<bool()> shown)
    {
        auto* header = new NVLItemTemplateHeaderViewController(title);
        m_column->addWidget(header);
        m_sections.append({header, {}, std::move(shown)});
    }
    // Makes a row and lists it in m_rows, through which validate(), saveChanges() and field()
    // reach it. The value key path stays empty for rows that get a custom control, which is given
    // its own key path or feed, and for rows that only explain why there is no default.
    NVLItemTemplateFieldViewController* addField(const QString& title, const QString& viewKeyPath,
                                                 const QString& valueKeyPath = QString(), Kind kind = Kind::Text)
    {
        auto* row = new NVLItemTemplateFieldViewController(feed(), title, viewKeyPath, valueKeyPath, kind);
        row->setLabelWidth(m_labelWidth);
        addWidget(row);
        m_rows.append(row);
        return row;
    }
    // A prefixed row of an extension ("podcastAttributes.", "sparkleAttributes.").
    NVLItemTemplateFieldViewController* addExtensionField(const QString& prefix, const QString& title,
                                                          const QString& viewKeyPath,
                                                          const QString& valueKeyPath = QString(),
                                                          Kind kind = Kind::Text)
    {
        // With the prefix "podcastAttributes." and the path "author" the row gets
        // "podcastAttributes.author". An empty value path stays empty; adding the prefix would
        // turn a row without a value of its own into one with the path "podcastAttributes.".
        return addField(title, prefix + viewKeyPath, valueKeyPath.isEmpty() ? QString() : prefix + valueKeyPath, kind);
    }
    void addWidget(QWidget* widget)
    {
        m_column->addWidget(widget);
        // Needs a section opened before it, because last() may not be called on an empty list. The
        // layout takes the widget over as a child of its own widget, which is why callers can make
        // widgets without a parent.
        m_sections.last().widgets.append(widget);
    }

    // The row shows only while the feed's value at the key path is true (as well as its section);
    // the value follows the observed key paths.
    void showOnlyWith(QWidget* row, const QString& keyPath, const QStringList& observedKeyPaths)
    {
        // The condition's value may be derived from others, so the caller names the key paths
        // whose changes call for a new look. The pointer and path are captured by value because
        // the functions outlive this call.
        NVLFeed* const f = feed();
        m_conditions.append({row, [f, keyPath] { return f->value(keyPath).toBool(); }});
        for (const QString& observed : observedKeyPaths) {
            m_observations.push_back(f->managedObjectContext()->observe(f, observed, [this] { updateVisibility(); }));
        }
    }
    // A row without a condition is free to show, and a row with several shows only if all of them
    // hold.
    bool conditionHolds(const QWidget* row) const
    {
        for (const Condition& condition : m_conditions) {
            if (condition.row == row && !condition.holds()) {
                return false;
            }
        }
        return true;
    }

    void buildSections();
    void buildSparkleSection();
    // Checks the template's values by the rules of the items they go into; each row shows what
    // concerns it.
    void validate()
    {
        // The result is kept because saveChanges() decides by it whether the template may be
        // saved. Each row gets the whole set, also when it is empty, so that it learns when its
        // error is gone.
        m_errors = ItemTemplateValidation::errors(feed());
        for (NVLItemTemplateFieldViewController* row : std::as_const(m_rows)) {
            row->showErrors(m_errors);
        }
    }
    // The header follows the section alone, a widget also its own condition. With the Sparkle
    // extension off, the Channel row is hidden even if its own flag is true. Calling this more
    // often than needed changes nothing.
    void updateVisibility()
    {
        for (const Section& section : std::as_const(m_sections)) {
            const bool shown = section.shown();
            section.header->setVisible(shown);
            for (QWidget* widget : section.widgets) {
                widget->setVisible(shown && conditionHolds(widget));
            }
        }
    }

    NVLItemEditTemplateController* m_sheet;
    QVBoxLayout* m_column;
    nvl::UserDefaults& m_defaults;
    int m_labelWidth = 0;
    QList<Section> m_sections;
    QList<Condition> m_conditions;
    QList<NVLItemTemplateFieldViewController*> m_rows;
    TemplateDescriptionEditor* m_description = nullptr;
    TemplateSummaryEditor* m_summary = nullptr;
    // The messages of the last validate(), by key. It stays empty when there is no feed, since
    // validate() is not run then.
    QHash<QString, QString> m_errors;
    std::vector<nvl::ObservationHandle> m_observations;
};

// Runs once, from the sheet's constructor, and needs a feed. Each row lands in the section opened
// last, so a new row has to stand after the right addSection() call.
void NVLItemEditTemplateController::Private::buildSections()
{
    NVLFeed* const f = feed();
    // Makes a section's condition from a settings flag: uses("useMediaExtension") reads
    // "settings.useMediaExtension" each time it is asked. Only the pointer to the key is captured,
    // so the key must be a string literal or live just as long.
    const auto uses = [f](const char* key) {
        return [f, key] { return f->value(QStringLiteral("settings.") + QLatin1String(key)).toBool(); };
    };
    const QString podcast = QStringLiteral("podcastAttributes.");
    const auto explain = [](NVLItemTemplateFieldViewController* row, const QString& text) {
        row->setCustomControl(ItemTemplateControls::explanation(text, row));
    };

    addSection(tr("Standard RSS"), [] { return true; });
    addField(tr("Title:"), QStringLiteral("title"), QStringLiteral("title"));
    addField(tr("Link:"), QStringLiteral("link"), QStringLiteral("link"), Kind::URL);
    NVLItemTemplateFieldViewController* author =
        addField(tr("Author:"), QStringLiteral("author"), QStringLiteral("author"));
    // The note lies inside the author row and is not one of the section's widgets, so
    // updateVisibility() does not control it. It has its own function and its own two observations
    // below.
    NVLItemEditTemplateInfoViewController* authorNote =
        author->addInfoLine(tr("Author is not used by Apple Podcasts. See the Episode Author field below."));
    const auto updateAuthorNote = [f, authorNote] {
        authorNote->setVisible(f->value(QStringLiteral("settings.usePodcastsExtension")).toBool() &&
                               f->value(QStringLiteral("itemViewSettings.author")).toBool());
    };
    // Sets the state the note starts in; the observations take over from here when either setting
    // changes.
    updateAuthorNote();
    for (const QString& keyPath :
         {QStringLiteral("settings.usePodcastsExtension"), QStringLiteral("itemViewSettings.author")}) {
        m_observations.push_back(f->managedObjectContext()->observe(f, keyPath, updateAuthorNote));
    }
    NVLItemTemplateFieldViewController* categories = addField(tr("Categories:"), QStringLiteral("categories"));
    categories->setCustomControl(ItemTemplateControls::categories(f, categories));
    addField(tr("Comments Link:"), QStringLiteral("comments"), QStringLiteral("comments"), Kind::URL);
    explain(addField(tr("Unique ID:"), QStringLiteral("guid")),
            tr("Each item gets its own unique ID when it is made."));
    NVLItemTemplateFieldViewController* date = addField(tr("Date:"), QStringLiteral("pubDate"));
    date->setCustomControl(ItemTemplateControls::publicationDate(date));
    explain(addField(tr("Enclosure:"), QStringLiteral("enclosure")),
            tr("An enclosure belongs to one item and has no default."));
    NVLItemTemplateFieldViewController* source = addField(tr("Source:"), QStringLiteral("source"));
    source->setCustomControl(ItemTemplateControls::textFields(
        f, {{tr("Name:"), QStringLiteral("sourceName")}, {tr("URL:"), QStringLiteral("sourceURL")}}, source));
    // One row edits two values, and neither lies under the row's own path "source". Naming both
    // paths lets the row show the errors of either.
    source->setErrorKeyPaths({QStringLiteral("sourceName"), QStringLiteral("sourceURL")});
    // Not a field row, so it is missing from m_rows: showEvent() has to fill it and saveChanges()
    // has to commit it by name. The same goes for the summary editor.
    m_description = new TemplateDescriptionEditor(m_sheet->m_editors, f, nullptr);
    addWidget(m_description);
    m_column->addSpacing(20);

    addSection(tr("Dublin Core"), uses("useDublinCoreExtension"));
    addField(tr("Creator:"), QStringLiteral("dublinCoreAttributes.creator"),
             QStringLiteral("dublinCoreAttributes.creator"));

    addSection(tr("Apple Podcasts"), uses("usePodcastsExtension"));
    addExtensionField(podcast, tr("Episode Title:"), QStringLiteral("title"), QStringLiteral("title"));
    NVLItemTemplateFieldViewController* type =
        addExtensionField(podcast, tr("Episode Type:"), QStringLiteral("episodeType"));
    type->setCustomControl(ItemTemplateControls::popUp(f, QStringLiteral("podcastAttributes.episodeType"),
                                                       ItemFieldChoices::episodeTypeChoices(), type));
    addExtensionField(podcast, tr("Episode Author:"), QStringLiteral("author"), QStringLiteral("author"));
    explain(addExtensionField(podcast, tr("Episode Duration:"), QStringLiteral("duration")),
            tr("The duration is read from each episode's enclosure."));
    NVLItemTemplateFieldViewController* advisory =
        addExtensionField(podcast, tr("Episode Advisory:"), QStringLiteral("advisory"));
    advisory->setCustomControl(ItemTemplateControls::popUp(f, QStringLiteral("podcastAttributes.advisory"),
                                                           ItemFieldChoices::advisoryChoices(), advisory));
    NVLItemTemplateFieldViewController* captioned =
        addExtensionField(podcast, tr("Episode Captioned:"), QStringLiteral("isCloseCaptioned"));
    captioned->setCustomControl(ItemTemplateControls::checkBox(f, QStringLiteral("podcastAttributes.isCloseCaptioned"),
                                                               tr("Closed-captioned"), captioned));
    addExtensionField(podcast, tr("Episode Subtitle:"), QStringLiteral("subtitle"), QStringLiteral("subtitle"));
    // The editor hides with the podcast section but is still loaded and committed then. An
    // untouched text writes nothing, so a hidden default stays as it is.
    m_summary = new TemplateSummaryEditor(f, m_defaults, nullptr);
    addWidget(m_summary);
    m_column->addSpacing(20);

    addSection(tr("Media RSS"), uses("useMediaExtension"));
    addField(tr("Thumbnail URL:"), QStringLiteral("mediaAttributes.thumbnailURL"),
             QStringLiteral("mediaAttributes.thumbnailURL"), Kind::URL);

    buildSparkleSection();

    // This section depends on how the feed is published, not on an extension flag, and a feed may
    // have no publishing settings at all. That is why its key paths are observed separately below.
    addSection(tr("WordPress"),
               [f] { return f->publishingSettings() && f->publishingSettings()->isPostingToWordPress(); });
    NVLItemTemplateFieldViewController* tags = addField(tr("Tags:"), QStringLiteral("wordPressAttributes.tagNames"));
    tags->setCustomControl(new NVLItemTemplateWordPressTagsViewController(f, tags));

    addSection(tr("Podcast Index"), uses("usePodcastIndexExtension"));
    explain(addField(tr("Transcripts:"), QStringLiteral("podcastIndexAttributes.transcripts")),
            tr("Transcripts belong to one episode and have no default."));
    // Takes up the spare height at the end of the column, so that the rows stay together at the
    // top when few sections show.
    m_column->addStretch(1);

    // These are the flags the section conditions read. A section that hangs on another flag needs
    // it here too, or it would change only when something else calls updateVisibility().
    for (const char* key : {"useDublinCoreExtension", "usePodcastsExtension", "useMediaExtension",
                            "useSparkleExtension", "usePodcastIndexExtension"}) {
        m_observations.push_back(f->managedObjectContext()->observe(f, QStringLiteral("settings.") + QLatin1String(key),
                                                                    [this] { updateVisibility(); }));
    }
    for (const QString& keyPath :
         {QStringLiteral("publishingSettings.postToWeblog"), QStringLiteral("publishingSettings.weblog.software")}) {
        m_observations.push_back(f->managedObjectContext()->observe(f, keyPath, [this] { updateVisibility(); }));
    }
    // Applies the conditions once after everything is built; the observations call this again only
    // on a change.
    updateVisibility();
}

// The appcast section: rows of fields that only later generations have show only with the
// generation, the EdDSA row only while the feed can make EdDSA signatures.
void NVLItemEditTemplateController::Private::buildSparkleSection()
{
    NVLFeed* const f = feed();
    const QString sparkle = QStringLiteral("sparkleAttributes.");
    const QStringList generation{QStringLiteral("settings.useSparkleExtension"),
                                 QStringLiteral("settings.sparkleSettings.frameworkVersion")};
    // The flag "showChannel" becomes "itemViewSettings.sparkleAttributes.showChannel". What is
    // observed is the extension switch and the framework version, not the flag itself. The row is
    // returned so that a call can be wrapped around addExtensionField() and the row still be given
    // a custom control.
    const auto byGeneration = [this, generation](NVLItemTemplateFieldViewController* row, const char* flag) {
        showOnlyWith(row, QStringLiteral("itemViewSettings.sparkleAttributes.") + QLatin1String(flag), generation);
        return row;
    };

    addSection(tr("Sparkle"), [f] { return f->value(QStringLiteral("settings.useSparkleExtension")).toBool(); });
    NVLItemTemplateFieldViewController* version =
        addExtensionField(sparkle, tr("App Version:"), QStringLiteral("version"));
    version->setCustomControl(
        ItemTemplateControls::textFields(f, {{tr("Version:"), QStringLiteral("sparkleAttributes.version")}}, version));
    addExtensionField(sparkle, tr("Short Version:"), QStringLiteral("shortVersionString"),
                      QStringLiteral("shortVersionString"));
    addExtensionField(sparkle, tr("Delta From:"), QStringLiteral("deltaFrom"), QStringLiteral("deltaFrom"));
    byGeneration(addExtensionField(sparkle, tr("Minimum Autoupdate Version:"),
                                   QStringLiteral("minimumAutoupdateVersion"),
                                   QStringLiteral("minimumAutoupdateVersion")),
                 "showMinimumAutoupdateVersion");
    byGeneration(addExtensionField(sparkle, tr("Ignore Skipped Updates Below Version:"),
                                   QStringLiteral("ignoreSkippedUpgradesBelowVersion"),
                                   QStringLiteral("ignoreSkippedUpgradesBelowVersion")),
                 "showIgnoreSkippedUpgradesBelowVersion");
    NVLItemTemplateFieldViewController* installation =
        addExtensionField(sparkle, tr("Installation Type:"), QStringLiteral("installationType"));
    installation->setCustomControl(ItemTemplateControls::popUp(f, QStringLiteral("sparkleAttributes.installationType"),
                                                               ItemFieldChoices::installationTypeChoices(),
                                                               installation));
    // These rows use the same key for showing and for the value: "operatingSystem" gives
    // "sparkleAttributes.operatingSystem" for both.
    for (const auto& [title, key] :
         QList<std::pair<QString, QString>>{{tr("Minimum System Version:"), QStringLiteral("minimumSystemVersion")},
                                            {tr("Maximum System Version:"), QStringLiteral("maximumSystemVersion")},
                                            {tr("Operating System:"), QStringLiteral("operatingSystem")}}) {
        addExtensionField(sparkle, title, key, key);
    }
    NVLItemTemplateFieldViewController* informational =
        byGeneration(addExtensionField(sparkle, tr("Informational Update:"), QStringLiteral("informationalUpdate")),
                     "showInformationalUpdate");
    informational->setCustomControl(new NVLItemTemplateSparkleInformationalUpdateViewController(f, informational));
    // The control covers the switch and two version values, so errors of all three paths are shown
    // on this one row.
    informational->setErrorKeyPaths({sparkle + QStringLiteral("informationalUpdate"),
                                     sparkle + QStringLiteral("informationalUpdateVersions"),
                                     sparkle + QStringLiteral("informationalUpdateBelowVersion")});
    byGeneration(addExtensionField(sparkle, tr("Channel:"), QStringLiteral("channel"), QStringLiteral("channel")),
                 "showChannel");
    addExtensionField(sparkle, tr("Release Notes:"), QStringLiteral("releaseNotesLink"),
                      QStringLiteral("releaseNotesLink"), Kind::URL);
    byGeneration(addExtensionField(sparkle, tr("Version History:"), QStringLiteral("fullReleaseNotesLink"),
                                   QStringLiteral("fullReleaseNotesLink"), Kind::URL),
                 "showFullReleaseNotesLink");
    addExtensionField(sparkle, tr("DSA Signature:"), QStringLiteral("dsaSignature"));
    showOnlyWith(addExtensionField(sparkle, tr("EdDSA Signature:"), QStringLiteral("edDSASignature")),
                 QStringLiteral("settings.sparkleSettings.canGenerateEdDSASignatures"), generation);
    NVLItemTemplateFieldViewController* rollout =
        addExtensionField(sparkle, tr("Phased Rollout Interval:"), QStringLiteral("phasedRolloutInterval"));
    rollout->setCustomControl(new NVLItemTemplateSparklePhasedRolloutIntervalViewController(f, rollout));
}

NVLItemEditTemplateController::NVLItemEditTemplateController(NVLFeed* feed,
                                                             std::function<nvl::Result<void>()> saveLibrary,
                                                             const EditorServices& editors, QWidget* parent)
    : QDialog(parent), m_editors(editors),
      m_context(std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::MainQueue)),
      m_saveLibrary(std::move(saveLibrary))
{
    setWindowTitle(tr("Item Template"));
    setWindowModality(Qt::WindowModal);
    // The parent has to be set before the feed is looked up, since the sheet's context gets its
    // objects through it. Changes then go up only when the sheet saves.
    m_context->setParentContext(feed->managedObjectContext());
    m_context->setAutomaticallyMergesChangesFromParent(true);
    // A failed lookup leaves m_feed null. The sheet then has its buttons but no rows, and the
    // methods that touch the feed check for this.
    m_feed = static_cast<NVLFeed*>(m_context->existingObjectWithID(feed->objectID()).value_or(nullptr));

    auto* layout = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(2);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    m_error = new QLabel(this);
    m_error->setWordWrap(true);
    m_error->setObjectName(QStringLiteral("templateSaveError"));
    m_error->hide();
    layout->addWidget(m_error);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &NVLItemEditTemplateController::saveChanges);
    connect(buttons, &QDialogButtonBox::rejected, this, &NVLItemEditTemplateController::cancelOperation);

    // Made after m_feed is set, and the label width before the sections, because building the rows
    // reads both.
    d = std::make_unique<Private>(this, column, m_editors.defaults);
    // Measured on the text of a long row title in the current language and font, with two line
    // heights to spare, so that the values of all rows start in one column.
    d->m_labelWidth =
        fontMetrics().horizontalAdvance(tr("Ignore Skipped Updates Below Version:")) + fontMetrics().height() * 2;
    if (m_feed) {
        d->buildSections();
        // Every committed value is checked at once, as the item form checks its fields.
        connect(m_context.get(), &nvl::ManagedObjectContext::objectsDidChange, this, [this] { d->validate(); });
    }
    FormWheelFilter::install(this);
    // The titles' column and room for a value of sixty characters beside it.
    resize(d->m_labelWidth + fontMetrics().averageCharWidth() * 60, fontMetrics().height() * 48);
}

// Defined here because the unique pointer to Private needs the complete class to delete it, and
// the class is known only in this source.
NVLItemEditTemplateController::~NVLItemEditTemplateController() = default;

// Returns at once, since open() does not wait; the outcome comes through the completion, with 1
// for saved and 0 for cancelled. The window flags are passed to setParent() because the call
// without them would reset them and make the dialog an embedded child widget.
void NVLItemEditTemplateController::showSheetOnWindow(QWidget* window, std::function<void(int)> completion)
{
    if (window && parentWidget() != window) {
        setParent(window, windowFlags());
    }
    m_completion = std::move(completion);
    m_error->hide();
    open();
}

void NVLItemEditTemplateController::showEvent(QShowEvent* event)
{
    // Runs before the base class handles the event, so the sheet appears already filled. A feed
    // means that buildSections() has run and both editors exist. Validating here shows errors in
    // values stored earlier, before anything is edited.
    if (m_feed) {
        d->m_description->rebuild();
        d->m_summary->load();
        d->updateVisibility();
        d->validate();
    }
    QDialog::showEvent(event);
}

QList<NVLItemTemplateHeaderViewController*> NVLItemEditTemplateController::visibleSections() const
{
    QList<NVLItemTemplateHeaderViewController*> shown;
    for (const Private::Section& section : std::as_const(d->m_sections)) {
        // Asks the section's condition rather than the header widget, whose isVisible() would be
        // false for as long as the sheet itself is not shown.
        if (section.shown()) {
            shown.append(section.header);
        }
    }
    return shown;
}

// Compares with the translated title as displayed and returns the first match, or null if no row
// has it.
NVLItemTemplateFieldViewController* NVLItemEditTemplateController::field(const QString& title) const
{
    for (NVLItemTemplateFieldViewController* row : std::as_const(d->m_rows)) {
        if (row->title() == title) {
            return row;
        }
    }
    return nullptr;
}

// Collects all pending input first, then validates, then stores. Validation has to come after
// every commit, or it would judge old values and let new ones through unchecked.
void NVLItemEditTemplateController::saveChanges()
{
    // Taking the focus away ends an edit in progress; a line edit, for example, reports that
    // editing is finished when it loses the focus.
    if (QWidget* focus = focusWidget()) {
        focus->clearFocus();
    }
    for (NVLItemTemplateFieldViewController* row : std::as_const(d->m_rows)) {
        row->commitEditing();
    }
    // A token being typed becomes a token.
    for (NVLTokenField* tokens : findChildren<NVLTokenField*>()) {
        tokens->commitText();
    }
    // Null when there was no feed to build sections for. The two editors are made in the same
    // call, so one check serves both.
    if (d->m_description) {
        d->m_description->commitEditing();
        d->m_summary->commitEditing();
    }
    // A value that breaks a rule of the items would go into every new item and into the open one:
    // the sheet stays open with its rows' messages instead.
    if (m_feed) {
        d->validate();
    }
    if (!d->m_errors.isEmpty()) {
        // The hash has no fixed order, so sorting keeps the list the same from one try to the
        // next. Two fields with the same message give one line: B, A, B becomes A, B.
        QStringList messages = d->m_errors.values();
        messages.sort();
        messages.removeDuplicates();
        m_error->setText(tr("This template cannot be saved, because it has errors.") + QLatin1Char('\n') +
                         messages.join(QLatin1Char('\n')));
        m_error->show();
        return;
    }
    // The changes go to the library's context and from there into the library; a failure keeps
    // the sheet open with its changes and says why.
    nvl::Result<void> saved;
    if (m_context->hasChanges()) {
        saved = ValueOperations::keepEdits(m_context.get());
    }
    // Looks at the parent's own changes, not at whether the step above had something to do. If the
    // edits reached the parent but saving the library failed, pressing Save again finds nothing
    // new in the sheet's context and still tries the library once more.
    if (saved && m_saveLibrary && m_context->parentContext() && m_context->parentContext()->hasChanges()) {
        saved = ItemOperations::save(m_saveLibrary);
    }
    if (!saved) {
        m_error->setText(tr("The template could not be saved. %1").arg(saved.error().localizedDescription()));
        m_error->show();
        return;
    }
    m_error->hide();
    // Closes the sheet before the completion runs, so the caller is called back with the sheet
    // already gone.
    done(1);
    if (m_completion) {
        m_completion(1);
    }
}

// Drops what was committed into the sheet's own context. Text still sitting in the two editors
// needs no reset here, because the next showing loads them afresh.
void NVLItemEditTemplateController::cancelOperation()
{
    if (m_context->hasChanges()) {
        m_context->rollback();
    }
    m_error->hide();
    done(0);
    if (m_completion) {
        m_completion(0);
    }
}

// The base version would only close the dialog, without the rollback and without telling the
// caller. It need not be called as well, since cancelOperation() closes through done(0).
void NVLItemEditTemplateController::reject()
{
    // Escape and the window's close button cancel.
    cancelOperation();
}
