// The section framework and the appcast pane on real widgets, offscreen: a pane follows a new feed
// without being rebuilt, exactly the row of a validation message appears, information rows give
// the section its bottom inset, the remove button fades in on hover, and the appcast pane writes
// the feed's appcast settings (the key file chosen in a panel, its path revealed by component).
#include "../model/LibraryTestFixture.h"

#include "feedsettings/framework/LabelColumns.h"
#include "feedsettings/framework/NVLFeedSectionErrorViewController.h"
#include "feedsettings/framework/NVLFeedSectionHeaderViewController.h"
#include "feedsettings/framework/NVLFeedSectionInfoViewController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "feedsettings/framework/NVLFeedSectionViewController.h"
#include "feedsettings/framework/NVLFeedViewSectionDetailViewController.h"
#include "feedsettings/settings/NVLFeedSparkleSettingsViewController.h"
#include "model/extensions/NVLSparkleFeedSettings.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedSettings.h"
#include "widgets/NVLPathControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace nvl;

namespace {

// A pane with one validated field and one information row that shows until dismissed.
class TitlePane final : public NVLFeedViewSectionDetailViewController {
public:
    TitlePane()
    {
        auto* grid = new QGridLayout(this);
        setLabelColumnLayout(grid);
        title = new QLineEdit(this);
        setLeadingAlignmentView(addFormRow(grid, QStringLiteral("A rather long label:"), title));
        bind(title, QStringLiteral("channel.title"));
        addErrorViewController(
            NVLFeedSectionErrorViewController::errorControllerForKeyPath(QStringLiteral("channel.errors.title")));
        addErrorViewController(
            NVLFeedSectionErrorViewController::errorControllerForKeyPath(QStringLiteral("channel.errors.link")));
        info = new NVLFeedSectionInfoViewController(QStringLiteral("Something worth knowing."));
        info->setHideViewHandler([this] { info->hide(); });
    }
    QList<QWidget*> infoViews() const override { return {info}; }

    QLineEdit* title;
    NVLFeedSectionInfoViewController* info;
};

class ShortPane final : public NVLFeedViewSectionDetailViewController {
public:
    ShortPane()
    {
        auto* grid = new QGridLayout(this);
        setLabelColumnLayout(grid);
        addFormRow(grid, QStringLiteral("Link:"), new QLineEdit(this));
    }
};

} // namespace

class FeedSectionsTest final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

private:
    LibraryTestFixture m_fixture;
    NVLFeed* m_first = nullptr;
    NVLFeed* m_second = nullptr;

    NVLFeed* newFeed(const QString& title, bool appcast)
    {
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->channel()->setTitle(title);
        feed->settings()->setUseSparkleExtension(appcast);
        feed->settings()->updateForFeedExtensions();
        return feed;
    }

    static QFileDialog* openPanel(QWidget& pane)
    {
        for (auto* dialog : pane.window()->findChildren<QFileDialog*>(QStringLiteral("privateDSAKeyFileDialog"))) {
            if (dialog->isVisible()) {
                return dialog;
            }
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.setUp()); }

    void init()
    {
        QVERIFY(openStore(m_fixture));
        m_first = newFeed(QStringLiteral("First"), true);
        m_second = newFeed(QStringLiteral("Second"), true);
        m_context->processPendingChanges();
        m_context->setUndoManager(m_undoManager.get());
    }

    void cleanup() { closeStore(); }

    // A new feed reaches the same pane and rows; each message shows in its own row only, between
    // the pane and the information row; the information row gives the 20-point inset.
    void sectionFollowsTheFeed()
    {
        QWidget host;
        auto* stack = new QVBoxLayout(&host);
        auto* section = new NVLFeedSectionViewController(QStringLiteral("Channel"), &host);
        section->setFeed(m_first);
        stack->addWidget(section->view());
        auto* pane = new TitlePane;
        section->setDetailViewController(pane);
        host.show();
        QCOMPARE(pane->feed(), m_first);
        QCOMPARE(pane->title->text(), QStringLiteral("First"));
        const QList<QWidget*> rows = pane->errorViews();
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows.at(0)->isHidden() && rows.at(1)->isHidden());
        QCOMPARE(section->bottomInset(), 20);

        QLineEdit* const field = pane->title;
        section->setFeed(m_second);
        QCOMPARE(section->detailViewController(), pane);
        QCOMPARE(pane->title, field);
        QCOMPARE(pane->errorViews(), rows);
        QCOMPARE(pane->title->text(), QStringLiteral("Second"));
        for (NVLFeedSectionErrorViewController* row : pane->errorControllers()) {
            QCOMPARE(row->feed(), m_second);
        }

        m_context->setUndoManager(nullptr);
        m_second->channel()->setErrors({{QStringLiteral("link"), QStringLiteral("Enter the address of the site.")}});
        QVERIFY(rows.at(0)->isHidden());
        QVERIFY(!rows.at(1)->isHidden());
        QCOMPARE(static_cast<NVLFeedSectionErrorViewController*>(rows.at(1))->message(),
                 QStringLiteral("Enter the address of the site."));
        // The first feed's errors are not this feed's.
        m_first->channel()->setErrors({{QStringLiteral("title"), QStringLiteral("No title.")}});
        QVERIFY(rows.at(0)->isHidden());
        auto* layout = section->view()->stackView();
        QVERIFY(layout->indexOf(pane) < layout->indexOf(rows.at(1)));
        QVERIFY(layout->indexOf(rows.at(1)) < layout->indexOf(pane->info));

        pane->info->hideInfo();
        QCOMPARE(section->bottomInset(), 0);
        pane->info->show();
        QCOMPARE(section->bottomInset(), 20);
    }

    // Typed and not committed when the selection moves: the text goes to the feed it was typed for.
    void pendingTextStaysWithItsFeed()
    {
        auto* section = new NVLFeedSectionViewController(QStringLiteral("Channel"));
        section->setFeed(m_first);
        auto* pane = new TitlePane;
        section->setDetailViewController(pane);
        section->view()->show();
        pane->title->setFocus();
        pane->title->selectAll();
        QTest::keyClicks(pane->title, QStringLiteral("Renamed"));
        section->setFeed(m_second);
        QCOMPARE(m_first->channel()->title(), QStringLiteral("Renamed"));
        QCOMPARE(m_second->channel()->title(), QStringLiteral("Second"));
        QCOMPARE(pane->title->text(), QStringLiteral("Second"));
        delete section->view();
        delete section;
    }

    void removeButtonFadesInOnHover()
    {
        QWidget window;
        window.resize(400, 200);
        auto* stack = new QVBoxLayout(&window);
        auto* section = new NVLFeedSectionViewController(QStringLiteral("Ping Services"), &window);
        bool removed = false;
        section->setRemoveSectionHandler([&removed] { removed = true; });
        stack->addWidget(section->view());
        auto* pane = new ShortPane;
        section->setDetailViewController(pane);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        pane->findChild<QLineEdit*>()->setFocus();
        QCOMPARE(section->view()->removeButtonOpacity(), 0.0);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(section->view(), &enter);
        QTRY_COMPARE(section->view()->removeButtonOpacity(), 1.0);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(section->view(), &leave);
        QTRY_COMPARE(section->view()->removeButtonOpacity(), 0.0);
        // By keyboard: the button takes the focus and shows.
        section->view()->removeButton()->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(section->view()->removeButtonOpacity(), 1.0);
        QTest::keyClick(section->view()->removeButton(), Qt::Key_Space);
        QVERIFY(removed);
    }

    void headerAndLabelColumns()
    {
        NVLFeedSectionHeaderViewController plain(QStringLiteral("General"), QIcon());
        QVERIFY(!plain.sectionsPopUpButton());
        QMenu menu;
        menu.addAction(QStringLiteral("Show Skip Hours"));
        NVLFeedSectionHeaderViewController withMenu(QStringLiteral("Channel"), QIcon(), &menu);
        QVERIFY(withMenu.sectionsPopUpButton());
        QCOMPARE(withMenu.sectionsPopUpButton()->menu()->actions().size(), 1);

        TitlePane wide;
        ShortPane narrow;
        nvl::feedsettings::alignLabelColumns(QList<NVLFeedViewSectionDetailViewController*>{&wide, &narrow});
        wide.show();
        narrow.show();
        QCOMPARE(narrow.labelColumnLayout()->cellRect(0, 0).width(), wide.labelColumnLayout()->cellRect(0, 0).width());
        QVERIFY(narrow.labelColumnLayout()->columnMinimumWidth(0) >= wide.leadingAlignmentView()->sizeHint().width());
    }

    // The appcast pane edits the selected feed's appcast settings, one undo step per change, and
    // follows the settings object when the extension goes and comes back.
    void appcastPane()
    {
        NVLFeedSparkleSettingsViewController pane;
        pane.setFeed(m_first);
        pane.show();
        QCOMPARE(pane.generationPopUp()->currentData().toInt(), 2);
        QVERIFY(pane.edDSASwitch()->isEnabled());
        pane.generationPopUp()->setCurrentIndex(0);
        QCOMPARE(m_first->settings()->sparkleSettings()->frameworkVersion(), 0);
        QVERIFY(!pane.edDSASwitch()->isEnabled());
        m_undoManager->undo();
        QCOMPARE(m_first->settings()->sparkleSettings()->frameworkVersion(), 2);
        QVERIFY(pane.edDSASwitch()->isEnabled());

        QCheckBox* const dsa = pane.dsaSwitch();
        dsa->click();
        QVERIFY(m_first->settings()->sparkleSettings()->automaticallyGenerateDSASignatures());
        pane.setFeed(m_second);
        QCOMPARE(pane.dsaSwitch(), dsa);
        QVERIFY(!dsa->isChecked());

        // The key file: chosen in the panel (a sheet on the pane's window), shown by component.
        const QString keyFolder = m_fixture.filePath(QStringLiteral("keys"));
        QVERIFY(QDir().mkpath(keyFolder));
        QFile key(keyFolder + QStringLiteral("/dsa_priv.pem"));
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write("-----BEGIN DSA PRIVATE KEY-----\n");
        key.close();
        pane.choosePrivateDSAFile();
        QFileDialog* dialog = openPanel(pane);
        QVERIFY(dialog);
        // No widget of ours inside: the desktop's own dialog where there is one.
        QVERIFY(!dialog->testOption(QFileDialog::DontUseNativeDialog));
        dialog->reject();
        QVERIFY(m_second->settings()->sparkleSettings()->privateDSAKeyFile().isEmpty());
        pane.choosePrivateDSAFile();
        dialog = openPanel(pane);
        QVERIFY(dialog);
        dialog->selectFile(key.fileName());
        QMetaObject::invokeMethod(dialog, "accept");
        QCOMPARE(m_second->settings()->sparkleSettings()->privateDSAKeyFile().toLocalFile(), key.fileName());
        QCOMPARE(pane.keyFilePath()->url().toLocalFile(), key.fileName());
        QVERIFY(!dialog->isVisible());
        // A second panel opens in the key file's folder.
        pane.choosePrivateDSAFile();
        dialog = openPanel(pane);
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(keyFolder).canonicalPath());
        dialog->reject();

        QList<QUrl> revealed;
        pane.keyFilePath()->setRevealHandler([&revealed](const QUrl& url) { revealed.append(url); });
        const QList<QToolButton*> components = pane.keyFilePath()->findChildren<QToolButton*>();
        QVERIFY(components.size() >= 2);
        components.at(components.size() - 2)->click();
        QCOMPARE(revealed, QList<QUrl>{QUrl::fromLocalFile(keyFolder)});

        // The extension off and on again: a new settings object, followed.
        m_context->setUndoManager(nullptr);
        m_second->settings()->setUseSparkleExtension(false);
        m_second->settings()->updateForFeedExtensions();
        m_context->processPendingChanges();
        QVERIFY(!dsa->isChecked());
        QVERIFY(pane.keyFilePath()->url().isEmpty());
        m_second->settings()->setUseSparkleExtension(true);
        m_second->settings()->updateForFeedExtensions();
        m_context->processPendingChanges();
        m_second->settings()->sparkleSettings()->setAutomaticallyGenerateDSASignatures(true);
        QVERIFY(dsa->isChecked());
    }
};

QTEST_MAIN(FeedSectionsTest)
#include "tst_feedsections.moc"
