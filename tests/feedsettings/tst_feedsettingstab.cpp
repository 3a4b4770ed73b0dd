// The Settings tab, the server view and its option sheets and the publish setup sheet on real
// widgets, offscreen: re-targeting keeps every object, the protocol forms follow the protocol, the
// option sheets and the setup sheet change nothing before their Save succeeds.
#include "../WidgetTestServices.h"
#include "../model/LibraryTestFixture.h"

#include "feedsettings/framework/NVLFeedSectionHeaderViewController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "feedsettings/framework/NVLFeedSectionViewController.h"
#include "feedsettings/publishing/NVLFeedPublishingPanes.h"
#include "feedsettings/publishing/NVLPublishSetupController.h"
#include "feedsettings/servers/NVLServerOptionsSheets.h"
#include "feedsettings/servers/NVLServerViewController.h"
#include "feedsettings/settings/NVLFeedPublishingOptionsViewController.h"
#include "feedsettings/settings/NVLFeedSparkleSettingsViewController.h"
#include "feedsettings/settings/NVLSettingsController.h"
#include "model/LibraryLocations.h"
#include "model/NVLDevice.h"
#include "model/NVLLibrary.h"
#include "model/NVLLibraryServices.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLPublishingManaging.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLTranscriptPublishingSettings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/PersistentStore.h"
#include "text/NVLValueTransformers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace nvl;

namespace {

// The alert of that name now showing: its message, and it is answered.
QString takeAlert(const QString& name)
{
    // Looks through all widgets of the application, since an alert need not be a child of anything
    // the test holds. Only a visible box counts.
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->objectName() == name && box->isVisible()) {
            const QString text = box->text();
            // Clearing the name keeps a later call from finding this box again while it still
            // exists.
            box->setObjectName(QString());
            box->done(0);
            box->hide();
            return text;
        }
    }
    // A null string equals QString(), so a caller can compare with that to state that no such
    // alert is showing.
    return {};
}

void type(QLineEdit* field, const QString& text)
{
    // Selecting everything makes the first typed character replace the old text, so text must not
    // be empty. Return makes the line edit emit editingFinished, which commits the value to the
    // model.
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// In a sheet Return presses the default button: the edit ends by leaving the field instead.
void typeInSheet(QLineEdit* field, const QString& text)
{
    // Typed keys change the text but do not finish the edit, so editingFinished is emitted by hand
    // once they are in.
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    Q_EMIT field->editingFinished();
}

// Records the feeds whose schedule is rebuilt.
class RecordingPublishingManager final : public NVLPublishingManaging {
public:
    void updateItemStatusForFeedIfNecessary(NVLFeed*) override {}
    void updateScheduleForFeed(NVLFeed* feed) override { scheduled.append(feed); }
    // In call order, with repeats kept, so a test sees how often a rebuild was asked for and for
    // which feed. The feeds are not owned.
    QList<NVLFeed*> scheduled;
};

} // namespace

// The fixture folder is set up once, while each test and each data row gets a newly opened store
// with two saved feeds. The store, its context and the undo manager come from
// UndoableStoreFixture. The tests drive widgets and then read the model, or change the model and
// then read the widgets, so both directions of the binding are covered.
class FeedSettingsTabTest final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

private:
    LibraryTestFixture m_fixture;
    // Both are made anew by init() in the store it opens, so they must not be used after
    // cleanup().
    NVLFeed* m_first = nullptr;
    NVLFeed* m_second = nullptr;

    // Leaves the new feed unsaved in the context. init() saves once both feeds are filled in.
    NVLFeed* newFeed(const QString& title)
    {
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->channel()->setTitle(title);
        return feed;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here ends the whole run, since no test can open a store without the folder.
        QVERIFY(m_fixture.setUp());
        NVLValueTransformers::registerValueTransformers({});
    }

    void init()
    {
        QVERIFY(openStore(m_fixture));
        m_first = newFeed(QStringLiteral("First"));
        m_second = newFeed(QStringLiteral("Second"));
        // The user names tell the two feeds apart: a form showing ann is bound to the first feed
        // and one showing bob to the second.
        m_first->publishingSettings()->server()->setUserName(QStringLiteral("ann"));
        m_second->publishingSettings()->server()->setUserName(QStringLiteral("bob"));
        // Only the second feed uses Sparkle, so switching between the two must show and hide the
        // Sparkle section.
        m_second->settings()->setUseSparkleExtension(true);
        m_second->settings()->updateForFeedExtensions();
        m_context->processPendingChanges();
        // Saving leaves the context without pending changes. Later checks of hasChanges() rest on
        // this, as they then see only what a sheet has pushed.
        QVERIFY(m_context->save());
    }

    void cleanup() { closeStore(); }

    void settingsTabRetargets()
    {
        NVLSettingsController tab(nullptr, widgetTestServices());
        tab.resize(900, 700);
        tab.setSelectedFeed(m_first);
        tab.show();
        // The sections and their panes are noted before the switch, so that the same pointers can
        // be looked for afterwards.
        const QList<NVLFeedSectionViewController*> sections = tab.sections();
        QList<NVLFeedViewSectionDetailViewController*> panes;
        for (NVLFeedSectionViewController* section : sections) {
            panes.append(section->detailViewController());
        }
        auto* feedPane = static_cast<NVLFeedPublishingFeedSettingsViewController*>(
            tab.feedPublishingSection()->detailViewController());
        QLineEdit* user =
            feedPane->serverViewController()->detailsController()->findChild<QLineEdit*>(QStringLiteral("userName"));
        QVERIFY(user);
        QCOMPARE(user->text(), QStringLiteral("ann"));
        // isHidden() reads the widget's own flag and does not depend on whether its parents are on
        // screen. The first feed has neither Sparkle nor Podcast Index, so those parts are hidden,
        // while the general header and the items section show that not everything is.
        QVERIFY(tab.sparkleHeader()->isHidden());
        QVERIFY(tab.sparkleSection()->view()->isHidden());
        QVERIFY(tab.transcriptPublishingSection()->view()->isHidden());
        QVERIFY(!tab.generalHeader()->isHidden());
        QVERIFY(!tab.itemsSection()->view()->isHidden());

        tab.setSelectedFeed(m_second);
        // Switching feeds must refill the existing widgets. A rebuilt section, pane or field would
        // fail here even if it showed the right values.
        QCOMPARE(tab.sections(), sections);
        for (qsizetype index = 0; index < sections.size(); ++index) {
            QCOMPARE(sections.at(index)->detailViewController(), panes.at(index));
            QCOMPARE(panes.at(index)->feed(), m_second);
        }
        QCOMPARE(
            feedPane->serverViewController()->detailsController()->findChild<QLineEdit*>(QStringLiteral("userName")),
            user);
        QCOMPARE(user->text(), QStringLiteral("bob"));
        QVERIFY(!tab.sparkleHeader()->isHidden());
        QVERIFY(!tab.sparkleSection()->view()->isHidden());
        // Nothing tells the tab about this change, so the section appears only if the tab observes
        // the setting itself.
        m_second->settings()->setUsePodcastIndexExtension(true);
        QVERIFY(!tab.transcriptPublishingSection()->view()->isHidden());

        // One label column from the extensions to the blog; the ping and hub tables stand apart.
        const int column = panes.first()->labelColumnLayout()->columnMinimumWidth(0);
        QVERIFY(column > 0);
        for (NVLFeedViewSectionDetailViewController* pane : panes) {
            if (pane == tab.pingsSection()->detailViewController() ||
                pane == tab.webSubHubsSection()->detailViewController()) {
                continue;
            }
            QCOMPARE(pane->labelColumnLayout()->columnMinimumWidth(0), column);
        }
        // With no feed selected the panes must let go of the last one.
        tab.setSelectedFeed(nullptr);
        QCOMPARE(panes.first()->feed(), nullptr);
    }

    // The same rule gives a different message for each protocol, because the S3 form calls its
    // password field Secret Key.
    void automaticPublishingWithoutAPasswordMarksTheField_data()
    {
        QTest::addColumn<qint64>("protocol");
        QTest::addColumn<QString>("message");
        QTest::newRow("WebDAV") << qint64(NVLServer::WebDAVProtocol) << QStringLiteral("Password is required.");
        QTest::newRow("Amazon S3") << qint64(NVLServer::AmazonS3Protocol) << QStringLiteral("Secret Key is required.");
    }

    // Publishing by itself needs a password the feed's server does not hold: the field says so when
    // the choice is made, as a validation error, until one is typed.
    void automaticPublishingWithoutAPasswordMarksTheField()
    {
        QFETCH(qint64, protocol);
        QFETCH(QString, message);
        NVLServer* server = m_first->publishingSettings()->server();
        server->setProtocol(protocol);
        server->setUserName(QStringLiteral("ann"));
        // With saving off, the password typed at the end stays in the server's memory.
        server->setSavePassword(false);
        QVERIFY(m_context->save());
        NVLSettingsController tab(nullptr, widgetTestServices());
        tab.resize(900, 900);
        tab.setSelectedFeed(m_first);
        tab.show();
        auto* feedPane = static_cast<NVLFeedPublishingFeedSettingsViewController*>(
            tab.feedPublishingSection()->detailViewController());
        NVLServerDetailsViewController* form = feedPane->serverViewController()->detailsController();
        QLabel* note = form->passwordNote();
        QVERIFY(note);
        // The password is missing already, but nothing needs it yet, so the note stays hidden
        // until the choice below is made.
        QVERIFY(note->isHidden());

        auto* options = qobject_cast<NVLFeedPublishingOptionsViewController*>(
            tab.publishingOptionsSection()->detailViewController());
        QVERIFY(options);
        QComboBox* futureItems = options->futureItemsPopUp();
        const int automatic = futureItems->findData(qint64(NVLFeedPublishingSettings::PublishAutomaticallyWhenDue));
        // The loop presses only Down, so the wanted choice must lie below the current one. This
        // also catches a choice that is not in the list, for which findData() gives -1.
        QVERIFY(automatic > futureItems->currentIndex());
        futureItems->setFocus();
        while (futureItems->currentIndex() < automatic) {
            QTest::keyClick(futureItems, Qt::Key_Down);
        }
        QCOMPARE(m_first->publishingSettings()->futureItemsAction(),
                 qint64(NVLFeedPublishingSettings::PublishAutomaticallyWhenDue));
        // The note shows as soon as the choice changes, without a save or a visit to the password
        // field.
        QVERIFY(note->isVisible());
        QCOMPARE(note->text(), message);
        // foregroundRole() is the palette role the label draws its text with, so this compares the
        // colour the reader sees.
        QCOMPARE(note->palette().color(note->foregroundRole()), QColor(0xc0, 0x1c, 0x28));

        // Once the server holds a password the note goes, although the publishing choice is still
        // automatic.
        type(form->passwordField(), QStringLiteral("s3cret"));
        QVERIFY(note->isHidden());
    }

    // FTP, SFTP and FTP with SSL/TLS share one form; the password follows SFTP's passwordless
    // switch as it changes; options only where a protocol has them.
    void serverViewFollowsTheProtocol()
    {
        NVLServer* server = m_first->publishingSettings()->server();
        // The server view works on its own here, without the tab around it.
        NVLServerViewController view(nvl::UserDefaults::standardUserDefaults());
        view.setServer(server);
        view.show();
        NVLServerDetailsViewController* ftp = view.detailsController();
        QCOMPARE(ftp->kind(), nvl::feedsettings::ServerDetailsKind::FTP);
        auto* address = ftp->findChild<QLineEdit*>(QStringLiteral("ftpSettings.address"));
        type(address, QStringLiteral("FTP://Example.COM/"));
        QCOMPARE(server->ftpSettings()->address(), QStringLiteral("example.com"));
        // The order of the rows matters, because sameForm compares with the row before. SFTP
        // follows the FTP form shown above and keeps it, as does FTP with SSL/TLS, and each later
        // row must bring a new form.
        const struct {
            qint64 protocol;
            bool sameForm;
            bool options;
        } table[] = {{NVLServer::SFTPProtocol, true, true},         {NVLServer::FTPWithTLSProtocol, true, true},
                     {NVLServer::WebDAVProtocol, false, false},     {NVLServer::AmazonS3Protocol, false, true},
                     {NVLServer::FileExportProtocol, false, false}, {7, false, false}};
        for (const auto& row : table) {
            NVLServerDetailsViewController* before = view.detailsController();
            view.protocolPopUp()->setCurrentIndex(view.protocolPopUp()->findData(row.protocol));
            // This number is set on the server directly, so the view has to follow the model and
            // not only its own pop-up. It ends up with the form of the Unknown kind.
            if (row.protocol == 7) {
                server->setProtocol(7);
            }
            QCOMPARE(server->protocol(), row.protocol);
            QCOMPARE(view.detailsController() == before, row.sameForm);
            // isVisibleTo() tells whether the button would show whenever the view does, so the
            // result does not hang on the window's state.
            QCOMPARE(view.optionsButton()->isVisibleTo(&view), row.options);
            QVERIFY(view.detailsController()->handlesProtocol(row.protocol));
        }
        QCOMPARE(view.detailsController()->kind(), nvl::feedsettings::ServerDetailsKind::Unknown);

        server->setProtocol(NVLServer::SFTPProtocol);
        // Fetched again, because the form of the earlier FTP rows was replaced on the way. The
        // pointer then stays good through the switches below, as SFTP and FTP share one form.
        QLineEdit* password = view.detailsController()->passwordField();
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QVERIFY(password->isEnabled());
        server->sftpSettings()->setUsePasswordlessSSH(true);
        QVERIFY(!password->isEnabled());
        // Plain FTP ignores the passwordless switch, which is still on in the SFTP settings.
        // Returning to SFTP disables the field again, so its state follows the protocol and the
        // switch together.
        server->setProtocol(NVLServer::FTPProtocol);
        QVERIFY(password->isEnabled());
        server->setProtocol(NVLServer::SFTPProtocol);
        QVERIFY(!password->isEnabled());
        server->sftpSettings()->setUsePasswordlessSSH(false);
        QVERIFY(password->isEnabled());
        // The unique_ptr deletes the new sheet at the end of the statement, after the cast has
        // been checked, so it does not stay behind as a child of the view.
        QVERIFY(qobject_cast<NVLSFTPServerOptionsViewController*>(
            std::unique_ptr<QDialog>(view.detailsController()->makeOptionsViewController(&view)).get()));

        // A typed password goes into the server (saving off: in memory only).
        server->setSavePassword(false);
        type(password, QStringLiteral("s3cret"));
        QCOMPARE(server->password(), QStringLiteral("s3cret"));
        QVERIFY(password->placeholderText().isEmpty());
    }

    void ftpOptionsSheet()
    {
        NVLFTPServerSettings* settings = m_first->publishingSettings()->server()->ftpSettings();
        QVERIFY(settings->verifyPeerCertificate());
        // The starting value is noted and not assumed, so the test holds whichever default the
        // settings have.
        const bool passive = settings->usePassiveMode();
        {
            NVLFTPServerOptionsViewController sheet(settings, nullptr);
            sheet.show();
            QVERIFY(sheet.verificationWarning()->isHidden());
            // click() toggles, and the check at the top showed verification to be on, so this
            // turns it off and brings up the warning.
            sheet.findChild<QCheckBox*>(QStringLiteral("verifyPeerCertificate"))->click();
            QVERIFY(!sheet.verificationWarning()->isHidden());
            sheet.findChild<QCheckBox*>(QStringLiteral("usePassiveMode"))->click();
            sheet.cancelOperation();
        }
        // Cancel drops both edits, so the settings read as they did before the sheet was made.
        QVERIFY(settings->verifyPeerCertificate());
        QCOMPARE(settings->usePassiveMode(), passive);
        {
            // This sheet is never shown: its boxes and its Save work without a window.
            NVLFTPServerOptionsViewController sheet(settings, nullptr);
            sheet.findChild<QCheckBox*>(QStringLiteral("usePassiveMode"))->click();
            sheet.saveSettings();
            QCOMPARE(sheet.result(), int(QDialog::Accepted));
        }
        QCOMPARE(settings->usePassiveMode(), !passive);
        // Save pushed into the server's context; that context is not saved by the sheet.
        QVERIFY(m_context->hasChanges());
    }

    void sftpOptionsSheet()
    {
        NVLSFTPServerSettings* settings = m_first->publishingSettings()->server()->sftpSettings();
        const QString keys = m_fixture.filePath(QStringLiteral("ssh"));
        QVERIFY(QDir().mkpath(keys));
        // Each file is closed at the end of its turn of the loop, so both are on disk before a
        // sheet looks for them. The text in them is no real key, and the sheet further down still
        // accepts them.
        for (const char* name : {"id_ed25519", "id_ed25519.pub"}) {
            QFile file(keys + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("key\n");
        }
        // Remembered keys would be filled in as soon as passwordless SSH is switched on, and the
        // missing key error expected below would not arise.
        UserDefaults::standardUserDefaults().remove(NVLSFTPServerOptionsViewController::LastUsedPublicKeyDataKey);
        UserDefaults::standardUserDefaults().remove(NVLSFTPServerOptionsViewController::LastUsedPrivateKeyDataKey);
        {
            NVLSFTPServerOptionsViewController sheet(settings, UserDefaults::standardUserDefaults(), nullptr);
            sheet.show();
            QCOMPARE(sheet.passphraseField()->echoMode(), QLineEdit::Password);
            // Passwordless SSH without a private key is invalid, so the Save that follows must
            // fail.
            sheet.passwordlessSwitch()->click();
            sheet.saveSettings();
            // The alert shows the message stored under privateKeyFile in the sheet's private copy
            // of the settings, so the two cannot drift apart.
            QCOMPARE(takeAlert(QStringLiteral("sftpOptionsInvalidAlert")),
                     sheet.privateSettings()->errors().value(QStringLiteral("privateKeyFile")).toString());
            // A failed Save turns on live validation. Before that the sheet does not complain
            // while it is being filled in.
            QVERIFY(sheet.performsLiveValidation());
            QVERIFY(sheet.privateSettings()->errors().contains(QStringLiteral("privateKeyFile")));
            // Live now: the chosen key clears its error at once.
            sheet.setPrivateKeyFile(QUrl::fromLocalFile(keys + QStringLiteral("/id_ed25519")));
            QVERIFY(!sheet.privateSettings()->errors().contains(QStringLiteral("privateKeyFile")));
            sheet.setPublicKeyFile(QUrl::fromLocalFile(keys + QStringLiteral("/id_ed25519.pub")));
            // The chosen keys never reach this server, yet they stay remembered as last used,
            // which the second sheet below depends on.
            sheet.cancelOperation();
        }
        QVERIFY(!settings->usePasswordlessSSH());
        QVERIFY(settings->privateKeyFileData().isEmpty());
        // Another server's sheet takes the keys last chosen when passwordless SSH goes on.
        NVLSFTPServerSettings* other = m_second->publishingSettings()->server()->sftpSettings();
        // A new sheet begins with live validation off, whatever happened in the sheet before it.
        NVLSFTPServerOptionsViewController sheet(other, UserDefaults::standardUserDefaults(), nullptr);
        sheet.show();
        QVERIFY(!sheet.performsLiveValidation());
        sheet.passwordlessSwitch()->click();
        // Both paths come from the keys picked in the cancelled sheet. They go into the private
        // copy first and reach the server only with the Save below.
        QCOMPARE(sheet.privateSettings()->privateKeyFileURL().toLocalFile(), keys + QStringLiteral("/id_ed25519"));
        QCOMPARE(sheet.privateSettings()->publicKeyFileURL().toLocalFile(), keys + QStringLiteral("/id_ed25519.pub"));
        sheet.saveSettings();
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        QVERIFY(other->usePasswordlessSSH());
        QCOMPARE(other->privateKeyFileURL().toLocalFile(), keys + QStringLiteral("/id_ed25519"));
    }

    void s3OptionsSheet()
    {
        NVLAmazonS3ServerSettings* settings = m_first->publishingSettings()->server()->amazonS3Settings();
        {
            NVLAmazonS3ServerOptionsViewController sheet(settings, nullptr);
            sheet.show();
            sheet.endpointField()->setText(QStringLiteral("HTTP://LocalHost:7480"));
            Q_EMIT sheet.endpointField()->editingFinished();
            QCOMPARE(sheet.endpointField()->text(), QStringLiteral("localhost:7480"));
            QVERIFY(!sheet.httpsSwitch()->isChecked());
            sheet.reject();
        }
        // Rejecting the sheet leaves the endpoint empty, even though the field and the switch had
        // already reacted to the text.
        QVERIFY(settings->customEndpoint().isEmpty());
        NVLAmazonS3ServerOptionsViewController sheet(settings, nullptr);
        sheet.show();
        type(sheet.endpointField(), QStringLiteral("http://127.0.0.1:7480"));
        sheet.saveSettings();
        // The same split as in the cancelled sheet, now in the stored settings: the host and port
        // in one value and the scheme in the other.
        QCOMPARE(settings->customEndpoint(), QStringLiteral("127.0.0.1:7480"));
        QVERIFY(!settings->useHTTPSForEndpoint());
    }

    // Nothing reaches the library before a successful Save; the first problem keeps the sheet open.
    void publishSetupSheet()
    {
        QWidget window;
        window.resize(1400, 900);
        window.show();
        // The sheet is given the library's context but edits a copy of the feed, which the
        // identity checks below confirm.
        NVLPublishSetupController sheet(m_context.get(), nvl::UserDefaults::standardUserDefaults(), &window);
        QCOMPARE(sheet.saveButton()->text(), QStringLiteral("Save"));
        sheet.setShowContinueButton(true);
        QCOMPARE(sheet.saveButton()->text(), QStringLiteral("Continue"));
        // Put back, so the rest of the test runs with the plain Save button.
        sheet.setShowContinueButton(false);

        // -1 means that the handler has not run. Cancel reports 0 and a successful save reports 1.
        int result = -1;
        sheet.showSheetForFeed(m_first, &window, [&result](int code) { result = code; });
        QVERIFY(sheet.isVisible());
        // The same stored feed but a different object, so edits to it cannot show up in m_first
        // before a save.
        QCOMPARE(sheet.feed()->objectID(), m_first->objectID());
        QVERIFY(sheet.feed() != m_first);
        // The transcript section only with the Podcast Index extension.
        QVERIFY(sheet.transcriptSection()->view()->isHidden());
        // The sheet takes the window's height and follows it.
        const int em = sheet.fontMetrics().height();
        // One line height is left free above and below: with a line height of 16 the sheet is 900
        // - 32 = 868 high, and 1068 after the window grows to 1100.
        QCOMPARE(sheet.height(), 900 - 2 * em);
        window.resize(1400, 1100);
        // The sheet learns of the new window size through events, so the check is repeated until
        // they have been handled.
        QTRY_COMPARE(sheet.height(), 1100 - 2 * em);
        QVERIFY(sheet.width() > em * 42);

        // Edits in the sheet, then Cancel: the library stays as it was.
        auto* feedPane =
            static_cast<NVLFeedPublishingFeedSettingsViewController*>(sheet.feedSection()->detailViewController());
        typeInSheet(
            feedPane->serverViewController()->detailsController()->findChild<QLineEdit*>(QStringLiteral("userName")),
            QStringLiteral("changed"));
        // The edit is finished in the sheet, and the library's own feed still has the old name.
        QCOMPARE(m_first->publishingSettings()->server()->userName(), QStringLiteral("ann"));
        sheet.cancelOperation();
        QCOMPARE(result, 0);
        QVERIFY(!m_context->hasChanges());
        QCOMPARE(m_first->publishingSettings()->server()->userName(), QStringLiteral("ann"));

        // Shown again: the library's state, not the cancelled edit.
        sheet.showSheetForFeed(m_first, &window, [&result](int code) { result = code; });
        auto* user =
            feedPane->serverViewController()->detailsController()->findChild<QLineEdit*>(QStringLiteral("userName"));
        // The pane is the same one as before the cancel, so its field must have been filled again
        // from the library.
        QCOMPARE(user->text(), QStringLiteral("ann"));
        // Asked for again after the second showing, so that the edits below go to the feed the
        // sheet is working on now.
        NVLFeed* copy = sheet.feed();
        // No stored name and no title to make one from.
        copy->channel()->setTitle(QString());
        copy->publishingSettings()->setServerFilename(QString());
        QVERIFY(copy->publishingSettings()->serverFilename().isEmpty());
        QCOMPARE(feedPane->fileNameField()->text(), QString());
        // The missing file name is reported before the server is looked at. The name typed next is
        // kept through the following failed save and reaches the library in the end.
        sheet.save();
        QCOMPARE(takeAlert(QStringLiteral("publishSetupProblemAlert")), QStringLiteral("No File Name entered."));
        QVERIFY(sheet.isVisible());
        typeInSheet(feedPane->fileNameField(), QStringLiteral("harbour.xml"));
        // A wrong feed server: the sheet stays with the server's first message.
        copy->publishingSettings()->server()->setUserName(QString());
        copy->publishingSettings()->server()->ftpSettings()->setAddress(QString());
        sheet.save();
        const QString message = takeAlert(QStringLiteral("publishSetupProblemAlert"));
        // The prefix names the part of the sheet the problem belongs to. What follows is the
        // server's own wording, so only the start is compared.
        QVERIFY2(message.startsWith(QStringLiteral("Feed Settings: ")), qPrintable(message));
        QVERIFY(sheet.isVisible());
        // Two failed saves have left no trace in the library's context.
        QVERIFY(!m_context->hasChanges());

        // A valid feed server; an invalid transcript server does not count without Podcast Index.
        copy->publishingSettings()->server()->setProtocol(NVLServer::FileExportProtocol);
        copy->publishingSettings()->server()->fileExportSettings()->setPathURL(QUrl::fromLocalFile(m_fixture.path()));
        copy->publishingSettings()->server()->setWebAddress(QUrl(QStringLiteral("https://example.com/")));
        NVLTranscriptPublishingSettings* transcripts = copy->publishingSettings()->transcriptSettings();
        transcripts->setUseFeedServer(false);
        transcripts->server()->setProtocol(NVLServer::WebDAVProtocol);
        // Proves that the transcript server really is invalid, so the successful save below can
        // only mean that it was passed over.
        QVERIFY(!transcripts->server()->validate());
        sheet.save();
        QCOMPARE(takeAlert(QStringLiteral("publishSetupProblemAlert")), QString());
        QCOMPARE(result, 1);
        QVERIFY(!sheet.isVisible());
        // Both the typed file name and the new protocol have arrived in the library's own feed.
        QCOMPARE(m_first->publishingSettings()->serverFilename(), QStringLiteral("harbour.xml"));
        QCOMPARE(m_first->publishingSettings()->server()->protocol(), qint64(NVLServer::FileExportProtocol));
    }

    // The publishing options pane in the tab shows the selected feed's choices; each edit is one
    // undo step; a change of the future-items choice rebuilds that feed's schedule; the note names
    // the scheduling computer and follows it; the script menu lists the scripts folder, unsets a
    // script that left it, and Open Scripts Folder creates and shows the folder.
    void publishingOptionsPane()
    {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
        // The scripts folder is looked up under this variable, so the test works in a temporary
        // folder. The guard puts the old value back on every way out, including a failed check,
        // and runs before the folder itself is removed.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", oldDataHome); });
        const QString scripts = LibraryLocations::userScriptsFolderURL().toLocalFile();
        // Confirms that the lookup follows the changed variable before anything is created or
        // written there.
        QVERIFY(scripts.startsWith(data.path() + u'/'));

        auto recorder = std::make_shared<RecordingPublishingManager>();
        // Put in place before the tab exists, so each schedule request from the pane ends up in
        // the recorder.
        m_store->setOwnerServices(std::make_shared<NVLLibraryServices>(nullptr, recorder, nullptr, nullptr,
                                                                       &nvl::UserDefaults::standardUserDefaults()));
        auto* library = m_context->insertNewObject<NVLLibrary>(NVLLibrary::entityName());
        auto* studio = m_context->insertNewObject<NVLDevice>(NVLDevice::entityName());
        studio->setName(QStringLiteral("Studio"));
        // A device with another identifier plays the computer that does the scheduling, which is
        // what the pane's note is about.
        studio->setDeviceIdentifier(QStringLiteral("OTHER"));
        library->setScheduledFeedsDevice(studio);
        m_first->publishingSettings()->setFutureItemsAction(NVLFeedPublishingSettings::PublishAutomaticallyWhenDue);
        m_first->publishingSettings()->setShowConfirmation(true);
        m_first->publishingSettings()->setPostPublishingScriptFilename(QStringLiteral("Notify.sh"));
        // This script is never created, so the second feed must lose it once its menu is built.
        m_second->publishingSettings()->setPostPublishingScriptFilename(QStringLiteral("Gone.sh"));
        QVERIFY(m_context->save());

        NVLSettingsController tab(nullptr, widgetTestServices());
        tab.resize(900, 900);
        tab.setSelectedFeed(m_first);
        tab.show();
        QVERIFY(tab.publishingOptionsSection());
        auto* pane = qobject_cast<NVLFeedPublishingOptionsViewController*>(
            tab.publishingOptionsSection()->detailViewController());
        QVERIFY(pane);
        QVERIFY(pane->isVisible());
        QStringList opened;
        // Replaces the action that shows a folder with one that records the path, so no file
        // manager is started.
        pane->setOpenFolder([&opened](const QString& path) { opened.append(path); });

        // Open Scripts Folder makes the missing folder and shows it; the stored script is not
        // there, so it is unset as the menu is rebuilt.
        QComboBox* const popUp = pane->scriptPopUp();
        QCOMPARE(popUp->count(), 3); // No Script, separator, Open Scripts Folder
        // activated() is emitted by hand because QComboBox sends it only for a choice made by the
        // user, not for an index set in code.
        Q_EMIT popUp->activated(pane->openScriptsFolderIndex());
        QCOMPARE(opened, QStringList{scripts});
        QVERIFY(QFileInfo(scripts).isDir());
        QCOMPARE(popUp->currentIndex(), 0);
        // The stored name was cleared along with the menu's choice, so the feed no longer refers
        // to a script that cannot be found.
        QCOMPARE(m_first->publishingSettings()->postPublishingScriptFilename(), QString());
        QFile script(scripts + QStringLiteral("/Notify.sh"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n");
        script.close();
        // Notify.sh is made executable, while notes.txt is left without that permission and must
        // not be listed. The menu therefore grows from 3 entries to 4, not to 5.
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
        QFile text(scripts + QStringLiteral("/notes.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.close();
        // Setting the name on the model makes the pane read the folder again, as the count and the
        // current entry below show.
        m_first->publishingSettings()->setPostPublishingScriptFilename(QStringLiteral("Notify.sh"));

        QCOMPARE(pane->futureItemsPopUp()->currentData().toLongLong(),
                 qint64(NVLFeedPublishingSettings::PublishAutomaticallyWhenDue));
        QVERIFY(pane->showConfirmationSwitch()->isChecked());
        QCOMPARE(popUp->count(), 4);
        // The menu shows the script without its extension, while the feed stores the full file
        // name.
        QCOMPARE(popUp->currentText(), QStringLiteral("Notify"));
        QVERIFY(!pane->futureItemsInfoLabel()->isHidden());
        QVERIFY(pane->futureItemsInfoLabel()->text().contains(QStringLiteral("“Studio”")));
        // A new device name alone must update the note, and taking the device away must hide it.
        // Neither step touches the feed.
        studio->setName(QStringLiteral("Attic"));
        QVERIFY(pane->futureItemsInfoLabel()->text().contains(QStringLiteral("“Attic”")));
        library->setScheduledFeedsDevice(nullptr);
        QVERIFY(pane->futureItemsInfoLabel()->isHidden());

        // The second feed: its own values, and its vanished script unset.
        tab.setSelectedFeed(m_second);
        QCOMPARE(pane->futureItemsPopUp()->currentData().toLongLong(),
                 qint64(NVLFeedPublishingSettings::PublishAtOnce));
        QVERIFY(!pane->showConfirmationSwitch()->isChecked());
        QCOMPARE(popUp->currentIndex(), 0);
        QCOMPARE(m_second->publishingSettings()->postPublishingScriptFilename(), QString());
        // Neither the choice set on the first feed before the tab existed nor the switch to the
        // second feed counts as a change of schedule.
        QVERIFY(recorder->scheduled.isEmpty());

        // One edit, one undo step, and the schedule follows the choice both ways.
        m_context->setUndoManager(m_undoManager.get());
        // The undo manager is attached only now and emptied, so the preparation above cannot be
        // undone. If one undo leaves canUndo() false, the edit was exactly one step.
        m_undoManager->removeAllActions();
        // Index 1 is the choice PublishWhenDue, as the next check shows.
        pane->futureItemsPopUp()->setCurrentIndex(1);
        QCOMPARE(m_second->publishingSettings()->futureItemsAction(),
                 qint64(NVLFeedPublishingSettings::PublishWhenDue));
        QCOMPARE(recorder->scheduled, QList<NVLFeed*>{m_second});
        m_undoManager->undo();
        QVERIFY(!m_undoManager->canUndo());
        QCOMPARE(m_second->publishingSettings()->futureItemsAction(), qint64(NVLFeedPublishingSettings::PublishAtOnce));
        QCOMPARE(pane->futureItemsPopUp()->currentIndex(), 0);
        // Undo changes the choice as well, so the second feed is recorded once more. The extra
        // parentheses keep the comma inside the braces from splitting the macro's arguments.
        QCOMPARE(recorder->scheduled, (QList<NVLFeed*>{m_second, m_second}));

        // Choosing a script stores its file name, one step; "No Script" unsets it.
        popUp->showPopup(); // the menu is rebuilt as it opens
        popUp->hidePopup();
        QCOMPARE(popUp->itemText(1), QStringLiteral("Notify"));
        // Setting the index only moves the selection. The signal after it stands for the user's
        // pick, as above.
        popUp->setCurrentIndex(1);
        Q_EMIT popUp->activated(1);
        // The full file name is stored, not the shortened text of the menu entry.
        QCOMPARE(m_second->publishingSettings()->postPublishingScriptFilename(), QStringLiteral("Notify.sh"));
        m_undoManager->undo();
        QVERIFY(!m_undoManager->canUndo());
        QCOMPARE(m_second->publishingSettings()->postPublishingScriptFilename(), QString());
        // The pop-up follows the undone value back to No Script, as the future-items pop-up did.
        QCOMPARE(popUp->currentIndex(), 0);

        pane->showConfirmationSwitch()->click();
        QVERIFY(m_second->publishingSettings()->showConfirmation());
        m_undoManager->undo();
        QVERIFY(!m_undoManager->canUndo());
        QVERIFY(!m_second->publishingSettings()->showConfirmation());
        // Detached again before cleanup() closes the store.
        m_context->setUndoManager(nullptr);
    }
};

QTEST_MAIN(FeedSettingsTabTest)
#include "tst_feedsettingstab.moc"
