/*
 * Builds the scrolling form in which a feed item is edited and acts as the single point through
 * which its editors are committed, discarded, focused and sent commands. The constructor turns the
 * table from ItemFormRows::rows() into a column of field and group rows, then adds the description
 * and the episode summary with the switch between them. Private holds the rows in form order, and
 * the public methods walk that list before or after turning to the two text editors. Row
 * visibility comes from key paths on the item and is followed through observations on the context.
 * Edits travel the other way: the editors report to Private, which passes them to the form's
 * delegate.
 */
#include "itemeditor/NVLItemEditViewController.h"

#include "editors/NVLEditorHTMLTextView.h"
#include "editors/NVLEditorPodcastSummaryTextView.h"
#include "itemeditor/NVLItemCategoriesViewController.h"
#include "itemeditor/NVLItemDescriptionTextViewController.h"
#include "itemeditor/NVLItemEditTextSwitcherViewController.h"
#include "itemeditor/NVLItemEditorFieldGroupErrorViewController.h"
#include "itemeditor/NVLItemEditorFieldGroupViewController.h"
#include "itemeditor/NVLItemEditorFieldViewController.h"
#include "itemeditor/NVLItemManualEnclosureViewController.h"
#include "itemeditor/NVLItemPodcastCaptionedViewController.h"
#include "itemeditor/NVLItemPodcastEnclosureViewController.h"
#include "itemeditor/NVLItemPodcastFieldRows.h"
#include "itemeditor/NVLItemPodcastSummaryTextViewController.h"
#include "itemeditor/NVLItemPodcastTranscriptsViewController.h"
#include "itemeditor/NVLItemPubDateViewController.h"
#include "itemeditor/NVLItemSourceViewController.h"
#include "itemeditor/NVLItemSparkleFieldRows.h"
#include "itemeditor/NVLItemSparkleSignatureViewController.h"
#include "itemeditor/NVLItemUniqueIDViewController.h"
#include "itemeditor/NVLItemUploadEnclosureViewController.h"
#include "itemeditor/NVLItemWordPressTagsViewController.h"
#include "itemeditorcore/ItemFormRows.h"
#include "itemeditorcore/ItemValueWrites.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemViewSettings.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/FormWheelFilter.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <variant>
#include <vector>

// Receives the callbacks of the two text editors and of the switch, so the form's own class need
// not inherit their delegate interfaces. The widgets it points to are children of the form's
// content and are deleted by Qt, not here.
class NVLItemEditViewController::Private final : public NVLItemDescriptionTextViewControllerDelegate,
                                                 public NVLItemEditTextSwitcherViewDelegate,
                                                 public NVLItemPodcastSummaryTextViewControllerDelegate {
public:
    using RowController = std::variant<NVLItemEditorFieldViewController*, NVLItemEditorFieldGroupViewController*>;

    Private(NVLItemEditViewController* form, NVLFeedItem* item, const EditorServices& services,
            EnclosureProbeNotifier& probes)
        : m_form(form), m_item(item), m_services(services), m_probes(probes)
    {
    }

    // Typing in a row, in the description and in the summary meets here, so the form's delegate
    // hears of it in one way whatever the source. Before setDelegate() is called the change goes
    // unreported.
    void textDidChange()
    {
        if (m_delegate) {
            m_delegate->itemEditViewControllerTextDidChange(m_form);
        }
    }
    void itemDescriptionTextViewControllerTextDidChange(NVLItemDescriptionTextViewController*) override
    {
        textDidChange();
    }
    void itemDescriptionTextViewControllerSuspendAutosave(NVLItemDescriptionTextViewController*, bool suspend) override
    {
        if (m_delegate) {
            m_delegate->itemEditViewControllerSuspendAutosave(m_form, suspend);
        }
    }

    void itemPodcastSummaryTextViewDidChange(NVLItemPodcastSummaryTextViewController*) override { textDidChange(); }
    // The text about to be hidden goes into the item first.
    void itemEditTextSwitcherViewControllerWillSwitchViews(NVLItemEditTextSwitcherViewController*) override
    {
        (void)m_form->commitEditing();
    }

    // The switch decides which of the two editors shows; the item decides whether the switch does.
    void updateTextVisibility()
    {
        // All three widgets must exist before this runs, as none is checked for null. The
        // constructor therefore connects the switch's signal and observes the item only after
        // building them.
        m_description->setVisible(m_switcher->showDescription());
        m_summary->setVisible(m_switcher->showSummary());
        m_switcher->setVisible(m_item->value(QStringLiteral("podcastAttributes.showTextSwitcher")).toBool());
    }

    NVLItemEditorCustomFieldViewController* makeGroupEditor(ItemFormRows::Editor editor, NVLFeedItem* item,
                                                            nvl::Clock& clock, QWidget* group)
    {
        // The enclosure editors are remembered because attachEnclosureFromURL() hands files to
        // them later; the other group editors are reached through their rows alone. The result is
        // never null, which the constructor relies on when it uses it unchecked. A group row of a
        // kind not named here gets the source editor, so a new kind of group needs its own case.
        switch (editor) {
        // The enclosure groups.
        case ItemFormRows::Editor::ManualEnclosure:
            m_manualEnclosure = new NVLItemManualEnclosureViewController(item, clock, m_services, m_probes, group);
            return m_manualEnclosure;
        case ItemFormRows::Editor::UploadEnclosure:
            m_uploadEnclosure = new NVLItemUploadEnclosureViewController(item, m_services, m_probes, group);
            return m_uploadEnclosure;
        case ItemFormRows::Editor::PodcastEnclosure:
            m_podcastEnclosure = new NVLItemPodcastEnclosureViewController(item, clock, m_services, m_probes, group);
            return m_podcastEnclosure;
        // The media groups.
        case ItemFormRows::Editor::Transcripts:
            return new NVLItemPodcastTranscriptsViewController(item, m_services.defaults, group);
        default:
            return new NVLItemSourceViewController(item, clock, group);
        }
    }

    // The custom editors of the media rows; none for the other rows.
    NVLItemEditorCustomFieldViewController* makeMediaFieldEditor(ItemFormRows::Editor editor, NVLFeedItem* item,
                                                                 QWidget* row)
    {
        // Null is a normal answer and leaves the row with its plain text field. That matters
        // later: hasUncommittedChanges() and commitEditingForAutosave() treat a field without a
        // custom editor differently from one with it.
        switch (editor) {
        case ItemFormRows::Editor::Captioned:
            return new NVLItemPodcastCaptionedViewController(item, row);
        case ItemFormRows::Editor::DSASignature:
            return new NVLItemSparkleDSASignatureViewController(item, m_services, row);
        case ItemFormRows::Editor::EdDSASignature:
            return new NVLItemSparkleEdDSASignatureViewController(item, m_services, row);
        default:
            return nullptr;
        }
    }

    // The custom editors of the rows of the item's own values (podcast, appcast, categories, unique
    // ID, tags); none for the other rows.
    static NVLItemEditorCustomFieldViewController* makeValueFieldEditor(ItemFormRows::Editor editor, NVLFeedItem* item,
                                                                        nvl::Clock& clock,
                                                                        const EditorServices& services, QWidget* row)
    {
        // The kinds here do not overlap with those of makeMediaFieldEditor() or with PubDate,
        // which the constructor handles itself, so a row gets at most one custom editor. Keep it
        // so when adding a kind, since the constructor tries all three in turn.
        switch (editor) {
        case ItemFormRows::Editor::Advisory:
            return new NVLItemPodcastAdvisoryViewController(item, row);
        case ItemFormRows::Editor::EpisodeType:
            return new NVLItemPodcastEpisodeTypeViewController(item, row);
        case ItemFormRows::Editor::Duration:
            return new NVLItemPodcastDurationViewController(item, row);
        case ItemFormRows::Editor::InstallationType:
            return new NVLItemSparkleInstallationTypeViewController(item, row);
        case ItemFormRows::Editor::AppVersion:
            return new NVLItemSparkleVersionViewController(item, clock, row);
        case ItemFormRows::Editor::PhasedRolloutInterval:
            return new NVLItemSparklePhasedRolloutIntervalViewController(item, row);
        case ItemFormRows::Editor::InformationalUpdate:
            return new NVLItemSparkleInformationalUpdateViewController(item, row);
        case ItemFormRows::Editor::Categories:
            return new NVLItemCategoriesViewController(item, row);
        case ItemFormRows::Editor::UniqueID:
            return new NVLItemUniqueIDViewController(item, services, row);
        case ItemFormRows::Editor::WordPressTags:
            return new NVLItemWordPressTagsViewController(item, row);
        default:
            return nullptr;
        }
    }

    static QWidget* widgetOf(const RowController& row)
    {
        // The two row classes are handled through one generic lambda, so whatever type is added to
        // RowController must also convert to QWidget*.
        return std::visit([](auto* controller) -> QWidget* { return controller; }, row);
    }
    // A row the model shows (hidden rows take no space in the column).
    static bool isShown(const RowController& row) { return !widgetOf(row)->isHidden(); }

    void updateFieldDividers()
    {
        // The last row in sight must not end in a divider when it is a field. With fields A and B
        // followed by group C, hiding C makes B the last one: A keeps its divider and B loses it.
        // When C shows, lastShown stays null and both A and B have theirs.
        NVLItemEditorFieldViewController* lastShown = nullptr;
        const RowController* lastVisible = nullptr;
        // lastVisible points into the list, so the list must not change before it is read below.
        // std::as_const also keeps the loop from detaching the implicitly shared QList.
        for (const RowController& row : std::as_const(m_fieldControllers)) {
            if (isShown(row)) {
                lastVisible = &row;
            }
        }
        if (lastVisible) {
            if (auto* const* field = std::get_if<NVLItemEditorFieldViewController*>(lastVisible)) {
                lastShown = *field;
            }
        }
        // Hidden fields are set as well; they are updated again when they appear, because the
        // visibility observer calls this method.
        for (const RowController& row : std::as_const(m_fieldControllers)) {
            if (auto* const* field = std::get_if<NVLItemEditorFieldViewController*>(&row)) {
                (*field)->setShowDivider(*field != lastShown);
            }
        }
    }

    NVLItemEditViewController* m_form;
    NVLFeedItem* m_item;
    NVLItemEditViewControllerDelegate* m_delegate = nullptr;
    // Rows in the order they stand in the form. That order also decides which row commits first,
    // which field gets the initial focus and which row answers a command first.
    QList<RowController> m_fieldControllers;
    // Holds the observation handles for as long as the form lives; their callbacks use the form
    // and its widgets.
    std::vector<nvl::ObservationHandle> m_visibility;
    NVLItemDescriptionTextViewController* m_description = nullptr;
    NVLItemEditTextSwitcherViewController* m_switcher = nullptr;
    NVLItemPodcastSummaryTextViewController* m_summary = nullptr;
    NVLItemEditorFieldGroupErrorViewController* m_descriptionError = nullptr;
    // The services are copied, whereas the probe notifier is held by reference and must outlive
    // the form.
    EditorServices m_services;
    EnclosureProbeNotifier& m_probes;
    // The enclosure groups' editors.
    NVLItemManualEnclosureViewController* m_manualEnclosure = nullptr;
    // Like the manual and podcast editors, null unless the row table has a built row of this kind,
    // so check it before use.
    NVLItemUploadEnclosureViewController* m_uploadEnclosure = nullptr;
    NVLItemPodcastEnclosureViewController* m_podcastEnclosure = nullptr;
};

NVLItemEditViewController::NVLItemEditViewController(nvl::ManagedObjectContext* context, NVLFeedItem* item,
                                                     nvl::Clock& clock, const EditorServices& services,
                                                     EnclosureProbeNotifier& probes, QWidget* parent)
    : QScrollArea(parent), d(std::make_unique<Private>(this, item, services, probes))
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("itemEditFormContent"));
    // One page: the rows and the description on the text background.
    content->setBackgroundRole(QPalette::Base);
    content->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, fontMetrics().height() / 2, 0, 0);
    column->setSpacing(0);

    // The label column is as wide as the widest label, which takes a pass of its own before any
    // row is built. Labels 40, 95 and 60 pixels wide give each row a label width of 95. Rows that
    // are skipped below count too.
    int labelWidth = 0;
    for (const ItemFormRows::Row& row : ItemFormRows::rows()) {
        labelWidth = std::max(labelWidth, fontMetrics().horizontalAdvance(row.label));
    }
    for (const ItemFormRows::Row& row : ItemFormRows::rows()) {
        // Rows whose editors come with later work are not built; they would stay hidden.
        if (row.editor == ItemFormRows::Editor::NotBuiltYet) {
            continue;
        }
        QWidget* widget = nullptr;
        if (row.group) {
            auto* group = new NVLItemEditorFieldGroupViewController(item, content);
            group->setTitle(row.label);
            group->setLabelWidth(labelWidth);
            NVLItemEditorCustomFieldViewController* detail = d->makeGroupEditor(row.editor, item, clock, group);
            detail->setDefaults(services.defaults);
            group->setDetailViewController(detail);
            d->m_fieldControllers.append(group);
            widget = group;
        } else {
            auto* field = new NVLItemEditorFieldViewController(item, row, clock, services.defaults, content);
            field->setLabelWidth(labelWidth);
            if (!row.placeholder.isEmpty()) {
                field->setPlaceholderString(row.placeholder);
            }
            if (row.editor == ItemFormRows::Editor::PubDate) {
                field->setCustomViewController(new NVLItemPubDateViewController(item, field));
            }
            // Asked for each field row; null means the row is not a media row and whatever it has
            // so far stays.
            if (NVLItemEditorCustomFieldViewController* media = d->makeMediaFieldEditor(row.editor, item, field)) {
                field->setCustomViewController(media);
            }
            // The rows of the item's own values.
            if (NVLItemEditorCustomFieldViewController* valueEditor =
                    Private::makeValueFieldEditor(row.editor, item, clock, services, field)) {
                field->setCustomViewController(valueEditor);
            }
            d->m_fieldControllers.append(field);
            widget = field;
        }
        column->addWidget(widget);
        // Typing in any of the row's fields starts the autosave's wait, as typing in the
        // description does: what is typed counts before the field is left.
        for (QLineEdit* field : widget->findChildren<QLineEdit*>()) {
            connect(field, &QLineEdit::textEdited, this, [this] { d->textDidChange(); });
        }
        // The row follows the model's visibility key, through relationships that come and go.
        const QString keyPath = row.visibilityKeyPath;
        const auto update = [this, widget, item, keyPath] {
            widget->setVisible(item->value(keyPath).toBool());
            d->updateFieldDividers();
        };
        // The first state is set directly, without updating the dividers, since the rows after
        // this one do not exist yet. One call at the end of the constructor does it for the whole
        // form.
        widget->setVisible(item->value(keyPath).toBool());
        // Without a context the row keeps the visibility it was just given.
        if (context) {
            d->m_visibility.push_back(context->observe(item, keyPath, update));
        }
    }

    auto* separator = new QFrame(content);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    column->addWidget(separator);
    d->m_descriptionError = new NVLItemEditorFieldGroupErrorViewController(content);
    d->m_descriptionError->setShowDivider(true);
    d->m_descriptionError->bindTitle(item, QStringLiteral("errors.descriptionText"));
    column->addWidget(d->m_descriptionError);
    d->m_description = new NVLItemDescriptionTextViewController(services, item, content);
    d->m_description->setDelegate(d.get());
    connect(d->m_description, &NVLItemDescriptionTextViewController::hasUncommittedChangesChanged, this,
            &NVLItemEditViewController::hasUncommittedChangesChanged);
    // The description and the summary both have stretch 1, and a hidden widget takes no room in
    // the layout, so whichever of them shows fills the height left under the rows.
    column->addWidget(d->m_description, 1);
    // A podcast item's episode summary shares the description's place behind a switch.
    d->m_switcher = new NVLItemEditTextSwitcherViewController(item->feed(), content);
    d->m_switcher->setDelegate(d.get());
    // The index is looked up at this point so that the switch lands directly above the
    // description, whatever number of rows was built.
    column->insertWidget(column->indexOf(d->m_description), d->m_switcher);
    d->m_summary = new NVLItemPodcastSummaryTextViewController(item, services.defaults, content);
    d->m_summary->setDelegate(d.get());
    connect(d->m_summary, &NVLItemPodcastSummaryTextViewController::hasUncommittedChangesChanged, this,
            &NVLItemEditViewController::hasUncommittedChangesChanged);
    column->addWidget(d->m_summary, 1);
    d->m_switcher->setTextViews([this] { return d->m_description->editor(); },
                                [this] { return d->m_summary->textView(); });
    connect(d->m_switcher, &NVLItemEditTextSwitcherViewController::visibilityChanged, this,
            [this] { d->updateTextVisibility(); });
    // The switch's signal reports changes on the feed and in the chosen text; whether the switch
    // itself shows depends on the item, so that needs an observation of its own.
    if (context) {
        d->m_visibility.push_back(context->observe(item, QStringLiteral("podcastAttributes.showTextSwitcher"),
                                                   [this] { d->updateTextVisibility(); }));
    }
    // The observers report later changes only, so the starting state has to be applied by hand.
    d->updateTextVisibility();
    setWidget(content);
    d->updateFieldDividers();
    // Scrolling the form past a pop-up or a number field leaves its value.
    FormWheelFilter::install(this);
}

// Private is destroyed as a member, before the base class deletes the child widgets. The text
// editors and the switch still hold it as their delegate at that point, so their destructors must
// not call the delegate.
NVLItemEditViewController::~NVLItemEditViewController() = default;

NVLFeedItem* NVLItemEditViewController::item() const
{
    return d->m_item;
}

void NVLItemEditViewController::setDelegate(NVLItemEditViewControllerDelegate* delegate)
{
    d->m_delegate = delegate;
}

bool NVLItemEditViewController::hasUncommittedChanges() const
{
    // Only plain fields are asked, through the modified flag that QLineEdit sets on typing and
    // clears in setText(). Groups and fields with a custom editor do not count here.
    for (const Private::RowController& row : std::as_const(d->m_fieldControllers)) {
        auto* const* field = std::get_if<NVLItemEditorFieldViewController*>(&row);
        if (field && !(*field)->customViewController() && (*field)->textField()->isModified()) {
            return true;
        }
    }
    return d->m_description->hasUncommittedChanges() || d->m_summary->hasUncommittedChanges();
}

nvl::Result<void> NVLItemEditViewController::commitEditing()
{
    // Stops at the first row that fails and returns its error. The rows before it have already
    // written their values by then, while the rows after it, the summary and the description have
    // not been touched.
    for (const Private::RowController& row : std::as_const(d->m_fieldControllers)) {
        auto committed = std::visit([](auto* controller) { return controller->commitEditing(); }, row);
        if (!committed) {
            return committed;
        }
    }
    (void)d->m_summary->commitEditing();
    return d->m_description->commitEditing();
}

void NVLItemEditViewController::commitEditingForAutosave()
{
    // What is typed in a field that still has the focus is unsaved work too: the fields write it
    // and go on editing. A custom editor writes only the field being typed in.
    const QWidget* focused = window()->focusWidget();
    // QWidget::focusWidget() on the window names the child that last took the focus there, even
    // while another window is active, so an autosave in the background still finds the field being
    // typed in. A row with a custom editor commits only if that child lies inside it, and a
    // failure does not stop the other rows.
    for (const Private::RowController& row : std::as_const(d->m_fieldControllers)) {
        auto* const* field = std::get_if<NVLItemEditorFieldViewController*>(&row);
        if (field && !(*field)->customViewController()) {
            (*field)->commitEditingForAutosave();
        } else if (focused && Private::widgetOf(row)->isAncestorOf(focused)) {
            (void)std::visit([](auto* controller) { return controller->commitEditing(); }, row);
        }
    }
    d->m_description->commitEditingForAutosave();
    d->m_summary->commitEditingForAutosave();
}

void NVLItemEditViewController::discardEditing()
{
    // Unlike commitEditing(), this has no early exit: each row and both text editors drop what was
    // typed, whether shown or hidden.
    for (const Private::RowController& row : std::as_const(d->m_fieldControllers)) {
        std::visit([](auto* controller) { controller->discardEditing(); }, row);
    }
    d->m_description->discardEditing();
    d->m_summary->discardEditing();
}

QWidget* NVLItemEditViewController::initialFirstResponder() const
{
    // The first shown field that offers a widget wins. Group rows are passed over even when they
    // stand higher in the form, and null comes back when no field qualifies.
    for (const Private::RowController& row : std::as_const(d->m_fieldControllers)) {
        auto* const* field = std::get_if<NVLItemEditorFieldViewController*>(&row);
        if (field && Private::isShown(row) && (*field)->initialFirstResponder()) {
            return (*field)->initialFirstResponder();
        }
    }
    return nullptr;
}

void NVLItemEditViewController::makeDescriptionTextViewFirstResponder()
{
    d->m_description->editor()->setFocus(Qt::OtherFocusReason);
}

NVLItemDescriptionTextViewController* NVLItemEditViewController::descriptionController() const
{
    return d->m_description;
}

bool NVLItemEditViewController::canChangeEditingFormat() const
{
    // Tied to the description being shown, as the format belongs to its editor and not to the
    // summary's.
    return d->m_switcher->showDescription();
}

bool NVLItemEditViewController::attachEnclosureFromURL(const QUrl& fileURL)
{
    // The enclosure rows show from now on.
    NVLFeed* feed = d->m_item->feed();
    // A row that is already on is left alone, so the settings are not written again for nothing.
    if (NVLItemViewSettings* view = feed ? feed->itemViewSettings() : nullptr; view && !view->enclosure()) {
        ItemValueWrites::showRow(view, QStringLiteral("enclosure"));
    }
    const NVLItemEnclosure* enclosure = d->m_item->enclosure();
    // Podcast feeds come first, whatever enclosure the item has. Otherwise an existing enclosure
    // marked as an upload goes to the upload editor, and the rest, including an item with no
    // enclosure yet, go to the manual one. With podcasts off and enclosure() null, for example,
    // the second test fails and the manual editor takes the file. False also means that the chosen
    // editor was never built.
    if (d->m_podcastEnclosure && feed && feed->settings() && feed->settings()->usePodcastsExtension()) {
        return d->m_podcastEnclosure->attachEnclosureFromURL(fileURL);
    }
    if (enclosure && enclosure->upload() && d->m_uploadEnclosure) {
        return d->m_uploadEnclosure->uploadEnclosureFile(fileURL);
    }
    return d->m_manualEnclosure && d->m_manualEnclosure->uploadEnclosureFile(fileURL);
}

NVLItemEditTextSwitcherViewController* NVLItemEditViewController::textSwitcher() const
{
    return d->m_switcher;
}

NVLItemPodcastSummaryTextViewController* NVLItemEditViewController::summaryController() const
{
    return d->m_summary;
}

std::optional<bool> NVLItemEditViewController::validateCommand(const CommandID& command) const
{
    // The optional is tested for holding an answer, not for the answer being true. A command that
    // the switch knows but has disabled returns false at once, and neither the description nor the
    // rows are asked.
    if (auto answer = d->m_switcher->validateCommand(command)) {
        return answer;
    }
    if (auto answer = d->m_description->editorCommands()->validateCommand(command)) {
        return answer;
    }
    // Hidden rows are skipped, so a command never applies to a row the user cannot see. Among the
    // shown rows, the first in form order that knows the command decides.
    for (const Private::RowController& row : std::as_const(d->m_fieldControllers)) {
        if (!Private::isShown(row)) {
            continue;
        }
        auto answer = std::visit([&](auto* controller) { return controller->validateCommand(command); }, row);
        if (answer) {
            return answer;
        }
    }
    return std::nullopt;
}

void NVLItemEditViewController::performCommand(const CommandID& command)
{
    // Asks in the same order as validateCommand(), so the command runs in the object that answered
    // for it; change both together. Here too any answer counts, even false, so this settles who
    // owns the command and not whether it is enabled.
    if (d->m_switcher->validateCommand(command)) {
        d->m_switcher->performCommand(command);
        return;
    }
    if (d->m_description->editorCommands()->validateCommand(command)) {
        d->m_description->editorCommands()->performCommand(command);
        return;
    }
    for (const Private::RowController& row : std::as_const(d->m_fieldControllers)) {
        if (!Private::isShown(row)) {
            continue;
        }
        // The first shown row that knows the command performs it, and the search ends there. If no
        // row knows it, nothing happens and the caller is not told.
        if (std::visit([&](auto* controller) { return controller->validateCommand(command); }, row)) {
            std::visit([&](auto* controller) { controller->performCommand(command); }, row);
            return;
        }
    }
}
