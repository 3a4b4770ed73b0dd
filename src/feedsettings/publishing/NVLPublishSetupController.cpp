/*
 * Edits a feed's publishing settings on a copy in a child context and writes them back only on a
 * checked save. showSheetForFeed() makes the context and the copy, and setFeed() points the four
 * sections and the transcript visibility at it. save() commits the open fields, checks the feed,
 * saves the context and then hands the passwords to the main context, in that order. A failed
 * check or save leaves the sheet open with its edits, while a save or a cancel closes it and calls
 * the completion once.
 */
#include "feedsettings/publishing/NVLPublishSetupController.h"

#include "appcore/HelpBook.h"
#include "feedsettings/framework/LabelColumns.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "feedsettings/framework/NVLFeedSectionViewController.h"
#include "feedsettings/publishing/NVLFeedPublishingPanes.h"
#include "feedsettingscore/PublishSetupCheck.h"
#include "feedsettingscore/ServerLoginEdits.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/ValueOperations.h"
#include "widgets/Alert.h"
#include "widgets/FieldBinding.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

NVLPublishSetupController::NVLPublishSetupController(nvl::ManagedObjectContext* mainContext,
                                                     nvl::UserDefaults& defaults, QWidget* parent)
    : QDialog(parent), m_mainContext(mainContext), m_scrollArea(new QScrollArea(this)), m_stackView(new QVBoxLayout)
{
    setObjectName(QStringLiteral("publishSetupSheet"));
    setWindowTitle(tr("Publish Setup"));
    setWindowModality(Qt::WindowModal);
    const int em = fontMetrics().height();
    resize(em * 42, em * 34);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(tr("Where this feed is published"), this);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    title->setFont(font);
    layout->addWidget(title);
    m_scrollArea->setWidgetResizable(true);
    auto* content = new QWidget(m_scrollArea);
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(em, em / 2, em, em);
    m_stackView->setSpacing(em);
    outer->addLayout(m_stackView);
    // The stretch takes the spare height below the sections, so they stay together at the top.
    outer->addStretch(1);
    m_scrollArea->setWidget(content);
    layout->addWidget(m_scrollArea, 1);

    auto* feedPane = new NVLFeedPublishingFeedSettingsViewController(defaults);
    auto* enclosures = new NVLFeedPublishingEnclosureSettingsViewController(defaults);
    auto* images = new NVLFeedPublishingImageSettingsViewController(defaults);
    auto* transcripts = new NVLFeedPublishingTranscriptSettingsViewController(defaults);
    m_feedSection = addSection(tr("Feed Settings"), feedPane);
    m_enclosureSection = addSection(tr("Enclosure Settings"), enclosures);
    m_imageSection = addSection(tr("Image Settings"), images);
    m_transcriptSection = addSection(tr("Transcript Settings"), transcripts);
    nvl::feedsettings::alignLabelColumns(
        QList<NVLFeedViewSectionDetailViewController*>{feedPane, enclosures, images, transcripts});
    // No feed is set yet, so the binding starts without an object; setFeed() supplies it at each
    // showing.
    m_transcriptVisibility = FieldBinding::bindVisibility(m_transcriptSection->view(), nullptr,
                                                          QStringLiteral("settings.usePodcastIndexExtension"),
                                                          FieldBinding::Condition::AsItIs);

    auto* buttons = new QDialogButtonBox(this);
    m_saveButton = buttons->addButton(saveButtonTitle(), QDialogButtonBox::AcceptRole);
    m_saveButton->setObjectName(QStringLiteral("save"));
    m_saveButton->setDefault(true);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_saveButton, &QPushButton::clicked, this, &NVLPublishSetupController::save);
    connect(cancel, &QPushButton::clicked, this, &NVLPublishSetupController::cancelOperation);
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    help->setObjectName(QStringLiteral("help"));
    connect(help, &QPushButton::clicked, this, &NVLPublishSetupController::showHelp);
    layout->addWidget(buttons);
}

// Members are destroyed before the QWidget base deletes its children, so without this call the
// panes would outlive the context while still pointing at its feed.
NVLPublishSetupController::~NVLPublishSetupController()
{
    // The panes let go of the copy before its context goes.
    setFeed(nullptr);
}

NVLFeedSectionViewController* NVLPublishSetupController::addSection(const QString& title,
                                                                    NVLFeedViewSectionDetailViewController* pane)
{
    auto* section = new NVLFeedSectionViewController(title, this);
    m_stackView->addWidget(section->view());
    section->setDetailViewController(pane);
    return section;
}

// Moves the sections and the visibility binding together, so that none keeps an earlier copy. Null
// is allowed and detaches them all.
void NVLPublishSetupController::setFeed(NVLFeed* feed)
{
    m_feed = feed;
    for (NVLFeedSectionViewController* section :
         {m_feedSection, m_enclosureSection, m_imageSection, m_transcriptSection}) {
        section->setFeed(feed);
    }
    m_transcriptVisibility->setObject(feed);
}

void NVLPublishSetupController::showSheetForFeed(NVLFeed* feed, QWidget* window, std::function<void(int)> completion)
{
    // A fresh copy at every showing: the state the main context has now, nothing of a cancelled
    // showing.
    auto context = std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
    context->setParentContext(m_mainContext);
    NVLFeed* copy = nullptr;
    if (feed) {
        // Looked up by ID, so the feed may come from another context. If nothing is found, or the
        // object is not a feed, the copy stays null: the sheet still opens, and save() does
        // nothing.
        if (auto found = context->existingObjectWithID(feed->objectID())) {
            copy = dynamic_cast<NVLFeed*>(*found);
        }
    }
    // The sections must leave the old copy first, because the next assignment destroys the context
    // it lives in.
    setFeed(nullptr);
    m_privateContext = std::move(context);
    setFeed(copy);
    m_completion = std::move(completion);
    if (window && parentWidget() != window) {
        if (parentWidget()) {
            // Taken off before setParent(), after which parentWidget() would already be the new
            // window.
            parentWidget()->removeEventFilter(this);
        }
        setParent(window, windowFlags());
    }
    if (parentWidget()) {
        // Installed once: a second install only moves it to the front.
        parentWidget()->installEventFilter(this);
    }
    // Comes after the change of parent, whose size it reads.
    fitToWindow();
    // The sheet is reused, so the last showing's scroll position would otherwise remain.
    m_scrollArea->verticalScrollBar()->setValue(0);
    m_scrollArea->horizontalScrollBar()->setValue(0);
    open();
    if (QWidget* first = m_feedSection->detailViewController()->initialFirstResponder()) {
        first->setFocus(Qt::OtherFocusReason);
    }
}

// The width is the window's less two text heights, at most 64 of them; the minimum wins over both.
// With a text height of 16, a 1200 by 900 window gives 1024 by 868, while a 600 by 400 window
// gives 672 by 544, which is larger than the window itself.
void NVLPublishSetupController::fitToWindow()
{
    const QWidget* window = parentWidget();
    if (!window) {
        return;
    }
    // The four forms want room: the sheet takes the window's height and most of its width, and
    // never less than its own minimum, so that a large window shows them without scrolling.
    const int em = fontMetrics().height();
    const QSize least(em * 42, em * 34);
    resize(std::max(least.width(), std::min(window->width() - 2 * em, em * 64)),
           std::max(least.height(), window->height() - 2 * em));
}

bool NVLPublishSetupController::eventFilter(QObject* watched, QEvent* event)
{
    // A hidden sheet ignores the resize, since the next showing fits it anyway. The event is
    // passed on in either case, so the window still handles it.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        fitToWindow();
    }
    return QDialog::eventFilter(watched, event);
}

void NVLPublishSetupController::showHelp()
{
    HelpBook::openAnchor(QStringLiteral("publishing"));
}

// The button text changes at once, so this works before or during a showing, and the choice lasts
// for later showings until it is set again.
void NVLPublishSetupController::setShowContinueButton(bool show)
{
    m_showContinueButton = show;
    m_saveButton->setText(saveButtonTitle());
}

QString NVLPublishSetupController::saveButtonTitle() const
{
    return m_showContinueButton ? tr("Continue") : tr("Save");
}

void NVLPublishSetupController::save()
{
    if (!m_feed) {
        return;
    }
    // What is typed and not committed yet counts.
    for (NVLFeedSectionViewController* section :
         {m_feedSection, m_enclosureSection, m_imageSection, m_transcriptSection}) {
        // Has to come before the check and the password collection, as both read the feed and
        // would miss a value still held in a field.
        section->detailViewController()->commitEditing();
    }
    // Only the first problem is shown. The completion is kept, so the user can correct the entry
    // and save again, or cancel.
    if (const auto problem = nvl::feedsettings::firstPublishSetupProblem(*m_feed)) {
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("publishSetupProblemAlert");
        alert.message = problem->message;
        alert.informativeText = problem->informativeText;
        Alert::show(alert, this, [](const UserInteraction::AlertAnswer&) {});
        return;
    }
    // Passwords live in memory only (and in the keyring when kept), so a save does not carry them
    // to the library's own servers: they are handed on after it, or the publish would find none.
    const auto passwords = ServerLoginEdits::HeldPasswords::of(m_feed->publishingSettings());
    // On failure the private context and its edits stay as they are, and no password has been
    // handed on yet.
    if (auto saved = ValueOperations::keepEdits(m_privateContext.get()); !saved) {
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("publishSetupSaveErrorAlert");
        alert.message = tr("The publishing settings could not be saved.");
        alert.informativeText = saved.error().localizedDescription();
        Alert::show(alert, this, [](const UserInteraction::AlertAnswer&) {});
        return;
    }
    passwords.handTo(*m_mainContext);
    QDialog::accept();
    // The completion is taken out of the member before it runs, so it may show this sheet again
    // without its new completion being lost.
    if (auto completion = std::exchange(m_completion, {})) {
        completion(1);
    }
}

void NVLPublishSetupController::cancelOperation()
{
    if (m_privateContext) {
        m_privateContext->rollback();
    }
    // Calls the base's done() directly: reject() is overridden to call this method and would
    // recurse without end.
    QDialog::done(QDialog::Rejected);
    if (auto completion = std::exchange(m_completion, {})) {
        completion(0);
    }
}

// Closing the dialog by its window comes here as well, because QDialog's close event calls
// reject(); the completion therefore gets its 0 on that way too.
void NVLPublishSetupController::reject()
{
    // Escape, like the Cancel button.
    cancelOperation();
}
