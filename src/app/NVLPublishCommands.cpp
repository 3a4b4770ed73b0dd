/*
 * Takes the selected feed from a Publish command to a running publish operation, and afterwards
 * offers to submit a new podcast. Control centres on publishSelected: it hands the feed to
 * PublishOperations and acts on the kind of answer, which may end in a notice, the setup sheet,
 * the publish sheet or a queued operation. The setup and publish sheets lead back into
 * publishSelected when they finish with code 1, so an attempt can pass through it more than once.
 * Sheets and alerts report through callbacks, so what they need later is kept as object IDs,
 * guarded pointers or copied values. The publishing manager also calls in here when it needs a
 * password.
 */
#include "app/NVLPublishCommands.h"

#include "app/NVLLibraryController.h"
#include "appcore/PublishCommandRules.h"
#include "feedsettings/publishing/NVLPublishPanelController.h"
#include "feedsettings/servers/NVLServerPrompts.h"
#include "library/LibraryAccess.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLServer.h"
#include "publishing/NVLPublishOperation.h"
#include "publishing/NVLPublishingManager.h"
#include "publishing/PublishingLogging.h"
#include "useroperations/ItemOperations.h"
#include "useroperations/PublishOperations.h"
#include "widgets/Alert.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/store/ManagedObjectContext.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>

// The manager must exist at this point, because its notification center is used at once. Both
// observers ask for the main queue, since revalidating touches the window's commands.
NVLPublishCommands::NVLPublishCommands(NVLLibraryController* window, NVLPublishingManager* publishing)
    : QObject(window), openURL([](const QUrl& url) { QDesktopServices::openUrl(url); }), m_window(window),
      m_publishing(publishing)
{
    // The menu's Publish is disabled while its feed publishes: validated again as publishes come
    // and go.
    nvl::NotificationCenter& center = m_publishing->notificationCenter();
    const auto revalidate = [this](const nvl::Notification&) { m_window->validateCommands(); };
    m_observers.push_back(center.addObserver(NVLPublishingManagerDidAddOperationNotification, nullptr,
                                             nvl::OperationQueue::mainQueue(), revalidate));
    m_observers.push_back(center.addObserver(NVLPublishOperationDidEndNotification, nullptr,
                                             nvl::OperationQueue::mainQueue(), revalidate));
    // A publish that lacks a password, or whose password the server refused, asks here.
    QPointer<NVLPublishCommands> self(this);
    // The manager keeps this handler, so it holds a guarded pointer instead of a bare one. If this
    // object has gone, it still answers, with no password, so that the asker is not left waiting.
    m_publishing->setPasswordQuestion(
        [self](const nvl::ManagedObjectID& serverID, bool refused, NVLPublishingManager::PasswordAnswer answer) {
            if (!self) {
                answer(std::nullopt);
                return;
            }
            self->askForPassword(serverID, refused, std::move(answer));
        });
}

// Takes back the password question that the constructor installed, so the manager no longer holds
// a handler belonging to this object.
NVLPublishCommands::~NVLPublishCommands()
{
    if (m_publishing) {
        m_publishing->setPasswordQuestion({});
    }
}

// Answers once on either path: at once with nothing if the server cannot be found, otherwise when
// the panel closes. The answer is moved into the panel's callback, so it must not be used here
// after showPanel.
void NVLPublishCommands::askForPassword(const nvl::ManagedObjectID& serverID, bool refused,
                                        NVLPublishingManager::PasswordAnswer answer)
{
    NVLLibrary* library = m_window->libraryManager().library();
    nvl::ManagedObjectContext* context = library ? library->managedObjectContext() : nullptr;
    // Looks the server up afresh by its ID and gives null for a missing context, an unknown ID or
    // an object of another class. It is used twice, before the prompt and after it, because the
    // server may be deleted while the panel is open.
    const auto serverIn = [serverID](nvl::ManagedObjectContext* in) -> NVLServer* {
        if (!in) {
            return nullptr;
        }
        auto found = in->existingObjectWithID(serverID);
        return found ? dynamic_cast<NVLServer*>(*found) : nullptr;
    };
    NVLServer* server = serverIn(context);
    if (!server) {
        answer(std::nullopt);
        return;
    }
    qCInfo(lcPublishing, "Prompting for password for %s", qUtf8Printable(server->displayName()));
    auto* prompt = new NVLServerPasswordPanel(server, m_window, refused);
    QPointer<nvl::ManagedObjectContext> guarded(context);
    prompt->showPanel([answer = std::move(answer), guarded, serverIn](int result) {
        // Only result 1 counts as an entered password, and only if the context and the server both
        // still exist. The password is read from the server object, not from the panel; in the
        // other cases the answer is empty.
        NVLServer* typedInto = result == 1 && guarded ? serverIn(guarded.data()) : nullptr;
        answer(typedInto ? std::optional<QString>(typedInto->passwordInMemory()) : std::nullopt);
    });
}

std::shared_ptr<NVLPublishOperation> NVLPublishCommands::operationForFeed(NVLFeed* feed) const
{
    return feed && m_publishing ? m_publishing->operationForFeed(feed->objectID()) : nullptr;
}

void NVLPublishCommands::showNotice(const QString& name, const QString& message, const QString& informativeText)
{
    UserInteraction::Alert notice;
    notice.name = name;
    notice.message = message;
    notice.informativeText = informativeText;
    Alert::show(notice, m_window, {});
}

// Alt is looked at only for the toolbar button. With publish(false), confirm stays false even if
// Alt happens to be held, for example as part of a keyboard route to the menu.
void NVLPublishCommands::publish(bool fromToolbarButton)
{
    PublishOperations::Options options;
    options.caller = fromToolbarButton ? PublishOperations::Caller::ToolbarButton : PublishOperations::Caller::Window;
    options.confirm = fromToolbarButton && QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier);
    publishSelected(std::move(options));
}

// Runs one pass of the publish attempt. A first pass comes without confirmed uploads; if the
// answer is NeedsConfirmation, the sheet's callback starts a second pass that carries them.
// Without a selected feed or a manager nothing happens and nothing is shown.
void NVLPublishCommands::publishSelected(PublishOperations::Options options)
{
    NVLFeed* feed = m_window->selectedFeed();
    if (!feed || !m_publishing) {
        return;
    }
    // Whether the save succeeded does not change what follows: the publish reads the main context.
    (void)ItemOperations::keepInStore(m_window->libraryManager());
    // Must be read before the options are moved into publishFeed on the next line. Confirmed
    // uploads are set only by the sheet's callback below, so their presence tells the second pass
    // from the first.
    const bool fromSheet = options.confirmedUploads.has_value();
    PublishOperations::Answer answer = PublishOperations::publishFeed(*m_publishing, feed, std::move(options));
    switch (answer.kind) {
    case PublishOperations::Answer::Kind::Refused:
        showRefusal(feed, answer.reason);
        return;
    case PublishOperations::Answer::Kind::NeedsSetup:
        qCInfo(lcPublishing, "Showing publish setup panel instead of publish panel: %s (%s)",
               qUtf8Printable(feed->name()), qUtf8Printable(feed->identifier()));
        continueWithSetupSheet(feed);
        return;
    case PublishOperations::Answer::Kind::NeedsConfirmation: {
        // The sheet outlives this call, so the callback keeps the feed's ID and looks the feed up
        // again instead of holding on to the feed pointer.
        const nvl::ManagedObjectID feedID = feed->objectID();
        nvl::ManagedObjectContext* context = feed->managedObjectContext();
        publishPanel()->showSheetForFeed(feed, answer.uploads, m_window, [this, feedID, context](int code) {
            // The feed may have gone while the sheet was up.
            auto found = context->existingObjectWithID(feedID);
            auto* shown = found ? dynamic_cast<NVLFeed*>(*found) : nullptr;
            if (!shown) {
                return;
            }
            // Code 1 starts the second pass with the uploads and passwords taken from the panel,
            // and SettingsCode goes to the setup sheet instead. Other codes, such as a cancel, end
            // the attempt without a message.
            if (code == 1) {
                PublishOperations::Options confirmed;
                confirmed.caller = PublishOperations::Caller::Window;
                confirmed.confirmedUploads = publishPanel()->publishFileUploads();
                confirmed.passwords = publishPanel()->takeAdditionalPasswords();
                publishSelected(std::move(confirmed));
            } else if (code == NVLPublishPanelController::SettingsCode) {
                continueWithSetupSheet(m_window->selectedFeed());
            }
        });
        return;
    }
    case PublishOperations::Answer::Kind::Queued:
        if (!fromSheet) {
            qCInfo(lcPublishing, "Not showing publish panel because show confirmation is false: %s (%s)",
                   qUtf8Printable(feed->name()), qUtf8Printable(feed->identifier()));
        }
        // Has to be called as soon as the operation is queued, because it decides from the feed's
        // last publish date whether this is a first publish.
        watchFirstPublish(feed, answer.operation, fromSheet);
        return;
    }
}

// Turns each refusal into its visible outcome. A publish already running is not treated as an
// error: its progress is shown if showProgress is set, and otherwise nothing appears. NotSetUp
// takes the same way as the NeedsSetup answer.
void NVLPublishCommands::showRefusal(NVLFeed* feed, PublishOperations::Refusal reason)
{
    switch (reason) {
    case PublishOperations::Refusal::Offline:
        showNotice(QStringLiteral("cannotPublishAlert"), tr("Cannot Publish Feed"),
                   tr("Publishing operations are currently disabled due to a lack of network connectivity."));
        return;
    case PublishOperations::Refusal::AlreadyBeingPublished:
        if (showProgress) {
            showProgress(operationForFeed(feed));
        }
        return;
    case PublishOperations::Refusal::FailedToValidate:
        qCInfo(lcPublishing, "Not showing publish panel for feed with errors: %s (%s)", qUtf8Printable(feed->name()),
               qUtf8Printable(feed->identifier()));
        showNotice(QStringLiteral("invalidFeedAlert"), tr("This feed has validation errors and cannot be published."),
                   tr("Click the warning triangles to learn more about the errors and how to correct them."));
        return;
    case PublishOperations::Refusal::NotSetUp:
        continueWithSetupSheet(feed);
        return;
    }
}

// Code 1 from the setup sheet starts publishing again from the beginning, with its checks, as a
// window command. If the feed still turns out not to be set up, the sheet comes back; another code
// ends the round. A null feed is ignored, which covers a selection that has been lost in the
// meantime.
void NVLPublishCommands::continueWithSetupSheet(NVLFeed* feed)
{
    if (!feed) {
        return;
    }
    if (!showSetupSheet) {
        showNotice(QStringLiteral("publishSetupNeededAlert"),
                   tr("“%1” is not set up for publishing yet.").arg(feed->name()),
                   tr("Choose Feed ▸ Publish Setup… to say where the feed is published, then publish again."));
        return;
    }
    showSetupSheet(feed, [this](int code) {
        if (code == 1) {
            publish(false);
        }
    });
}

// Registers for the end of this one operation, and only if the publish was confirmed in the sheet
// and the rules allow the offer for this feed. For example, a podcast with a valid last publish
// date is reported to the rules as already published.
void NVLPublishCommands::watchFirstPublish(NVLFeed* feed, const std::shared_ptr<NVLPublishOperation>& operation,
                                           bool fromSheet)
{
    NVLFeedPublishingSettings* settings = feed->publishingSettings();
    const bool podcast = feed->settings() && feed->settings()->usePodcastsExtension();
    if (!operation || !fromSheet || !settings ||
        !PublishCommandRules::offersFirstPublishPrompt(podcast, settings->dateLastPublished().isValid())) {
        return;
    }
    // The operation's address serves both as the sender to listen for and as the map key.
    // insert_or_assign matters because an address can be reused: a later operation at the same
    // address replaces the old token, where a plain insert would keep the old one.
    const void* key = operation.get();
    m_firstPublishObservers.insert_or_assign(
        key, m_publishing->notificationCenter().addObserver(
                 NVLPublishOperationDidEndNotification, key, nvl::OperationQueue::mainQueue(),
                 [this, weak = std::weak_ptr<NVLPublishOperation>(operation)](const nvl::Notification&) {
                     // The observer holds the operation weakly so that it does not prolong its
                     // life. The locked pointer then keeps it alive for the whole call, including
                     // the part after its observer has been erased.
                     if (auto ended = weak.lock()) {
                         podcastFirstTimePublishOperationDidEnd(ended.get());
                     }
                 }));
}

// Makes the offer only for a publish that ended without an error and was not cancelled.
void NVLPublishCommands::podcastFirstTimePublishOperationDidEnd(NVLPublishOperation* operation)
{
    if (operation->operationError() || operation->isCancelled()) {
        return;
    }
    m_firstPublishObservers.erase(operation);
    const QString feedName = operation->feedName();
    UserInteraction::Alert offer;
    offer.name = QStringLiteral("firstPublishAlert");
    offer.style = UserInteraction::AlertStyle::Informational;
    offer.message = tr("“%1” has been published.").arg(feedName);
    offer.informativeText =
        tr("Submit your podcast, or close this and use the File menu to do more things with your feed.");
    offer.buttons = {{tr("Submit to Apple Podcasts"), UserInteraction::ButtonRole::Default},
                     {tr("Don't Submit"), UserInteraction::ButtonRole::Cancel}};
    // The address is taken now and copied into the callbacks, so a change of selection while the
    // alert is open does not alter it. It stays empty if another feed has been selected since the
    // publish began, because only the selected feed's settings are read.
    const QUrl source = [&] {
        NVLFeed* selected = m_window->selectedFeed();
        return selected && selected->objectID() == operation->feedID() && selected->settings()
                   ? selected->settings()->sourceURL()
                   : QUrl();
    }();
    QPointer<NVLPublishCommands> self(this);
    Alert::show(offer, m_window,
                [self, source](const UserInteraction::AlertAnswer& answer) {
                    // Button 0 is the first entry of offer.buttons, the submit button.
                    if (!self || answer.button != 0) {
                        return;
                    }
                    // The object is also the context of the queued call, so Qt drops the call if
                    // the object is destroyed before the event loop reaches it.
                    NVLPublishCommands* commands = self.data();
                    // The second question comes once the first has gone.
                    QMetaObject::invokeMethod(
                        commands,
                        [commands, source] {
                            if (!PublishCommandRules::isPublicWebAddress(source)) {
                                return;
                            }
                            copyToClipboard(source);
                            commands->askToSubmit(
                                tr("The URL will be copied to the clipboard and your browser will open Podcasts "
                                   "Connect, where you can submit your podcast.") +
                                    QStringLiteral("\n\n") +
                                    tr("If your podcast is already listed in Apple Podcasts you do not need to "
                                       "submit it again."),
                                PublishCommandRules::podcastsConnectNewFeedURL());
                        },
                        Qt::QueuedConnection);
                },
                {QStringLiteral("submitButton"), QStringLiteral("dontSubmitButton")});
}

// Offers the address in two formats, so that both programs that accept URLs and plain text fields
// can paste it. The clipboard takes ownership of the QMimeData, which is why it is not deleted
// here.
void NVLPublishCommands::copyToClipboard(const QUrl& source)
{
    QGuiApplication::clipboard()->clear();
    auto* data = new QMimeData;
    data->setUrls({source});
    data->setText(source.toString());
    QGuiApplication::clipboard()->setMimeData(data);
}

// Opens the address only after button 0, Submit. It does not touch the clipboard; callers fill
// that beforehand.
void NVLPublishCommands::askToSubmit(const QString& informativeText, const QUrl& url)
{
    UserInteraction::Alert question;
    question.name = QStringLiteral("submitToAppleAlert");
    question.style = UserInteraction::AlertStyle::Informational;
    question.message = tr("Submit to Apple Podcasts");
    question.informativeText = informativeText;
    question.buttons = {{tr("Submit"), UserInteraction::ButtonRole::Default},
                        {QString(), UserInteraction::ButtonRole::Cancel}};
    QPointer<NVLPublishCommands> self(this);
    Alert::show(question, m_window,
                [self, url](const UserInteraction::AlertAnswer& answer) {
                    if (self && answer.button == 0) {
                        self->openURL(url);
                    }
                },
                {QStringLiteral("submitButton")});
}

// Uses the submission address that the rules derive from the feed's own address, whereas the offer
// after a first publish opens the general new-feed page. An empty result ends the command
// silently, before the clipboard is changed.
void NVLPublishCommands::submitToApple()
{
    NVLFeed* feed = m_window->selectedFeed();
    const QUrl source = feed && feed->settings() ? feed->settings()->sourceURL() : QUrl();
    const QUrl url = PublishCommandRules::submitURL(source);
    if (url.isEmpty()) {
        return;
    }
    // Copied before the question is asked, because its text says that the address is already on
    // the clipboard.
    copyToClipboard(source);
    askToSubmit(tr("Click Submit to submit your feed to Podcasts Connect. The RSS feed URL has been copied to the "
                   "clipboard."),
                url);
}

// The rules choose the address to open from the feed's address and its podcast setting. Nothing
// happens without a selected feed, without settings or when the rules give an empty address.
void NVLPublishCommands::subscribeToFeed()
{
    NVLFeed* feed = m_window->selectedFeed();
    NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
    if (!settings) {
        return;
    }
    const QUrl url = PublishCommandRules::subscribeURL(settings->sourceURL(), settings->usePodcastsExtension());
    if (!url.isEmpty()) {
        openURL(url);
    }
}

// Created on first use and then reused. publishSelected relies on getting the same panel each
// time: its callback reads the uploads and passwords from the panel that was just shown.
NVLPublishPanelController* NVLPublishCommands::publishPanel()
{
    if (!m_panel) {
        m_panel = new NVLPublishPanelController(m_window);
    }
    return m_panel;
}
