/*
 * Binds real widgets to key paths of a feed and its items and checks both directions: model
 * changes reach the widget, and typed or clicked edits reach the model through the undo manager.
 * init() opens the store and makes a feed with one draft item before each test, and cleanup()
 * closes the store after it. Tests detach the context's undo manager around setup changes and
 * attach it again before the edit, so that undo() takes back the edit under test; that order
 * matters.
 */
#include "../model/LibraryTestFixture.h"

#include "widgets/FieldBinding.h"

#include "model/extensions/NVLSparkleFeedSettings.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "model/publishing/NVLServer.h"
#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/ValueTransformer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace nvl;

namespace {

// Shows text in capitals and writes it back in small letters.
class CapitalsTransformer final : public ValueTransformer {
public:
    // Lets edits be written back. The two directions aren't exact inverses for mixed case: "Bob"
    // is shown as BOB and comes back as bob.
    bool allowsReverseTransformation() const override { return true; }
    QVariant transformedValue(const QVariant& value) const override { return value.toString().toUpper(); }
    QVariant reverseTransformedValue(const QVariant& value) const override { return value.toString().toLower(); }
};

} // namespace

// A field bound to an item's key path reads the model as it changes, writes each edit as one undo
// step, goes through a transformer by name, follows states and shows the validation's error.
class FieldBindingTest final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

private:
    LibraryTestFixture m_fixture;
    // Set again by init() for each test and tied to that test's store, so it isn't to be used
    // after cleanup().
    NVLFeedItem* m_item = nullptr;

    // Replaces the field's whole text as a user would: selecting all first makes the keys
    // overwrite it, and Return ends the edit, which is when a binding that isn't continuous
    // writes.
    static void type(QLineEdit& field, const QString& text)
    {
        field.setFocus();
        field.selectAll();
        QTest::keyClicks(&field, text);
        QTest::keyClick(&field, Qt::Key_Return);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.setUp());
        ValueTransformer::setValueTransformer(std::make_shared<CapitalsTransformer>(), QStringLiteral("Capitals"));
    }

    void init()
    {
        QVERIFY(openStore(m_fixture));
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        m_item = feed->addNewItemAsDraft(true);
        m_item->setTitle(QStringLiteral("First"));
        m_context->processPendingChanges();
        // Attached last, after the pending changes are processed, so that creating the item and
        // setting its title don't become an undo step of the test.
        m_context->setUndoManager(m_undoManager.get());
    }

    void cleanup() { closeStore(); }

    void readsAndWritesOneUndoStepPerEdit()
    {
        QWidget window;
        auto* field = new QLineEdit(&window);
        new FieldBinding(field, m_item, QStringLiteral("title"));
        auto* draft = new QCheckBox(&window);
        new FieldBinding(draft, m_item, QStringLiteral("isDraft"));
        window.show();
        QCOMPARE(field->text(), QStringLiteral("First"));

        // The model's changes show at once.
        m_context->setUndoManager(nullptr);
        m_item->setTitle(QStringLiteral("Second"));
        m_context->setUndoManager(m_undoManager.get());
        QCOMPARE(field->text(), QStringLiteral("Second"));

        type(*field, QStringLiteral("Typed"));
        QCOMPARE(m_item->title(), QStringLiteral("Typed"));
        QVERIFY(m_undoManager->canUndo());
        m_undoManager->undo();
        QCOMPARE(m_item->title(), QStringLiteral("Second"));
        QCOMPARE(field->text(), QStringLiteral("Second"));
        // Five keystrokes and Return made a single step: after one undo nothing is left to undo.
        QVERIFY(!m_undoManager->canUndo());
        QVERIFY(m_undoManager->canRedo());

        // A check box writes on each click.
        QVERIFY(draft->isChecked());
        QTest::mouseClick(draft, Qt::LeftButton);
        QVERIFY(!m_item->isDraft());
        m_undoManager->undo();
        QVERIFY(m_item->isDraft());
        QVERIFY(draft->isChecked());
    }

    void transformerByName()
    {
        m_context->setUndoManager(nullptr);
        m_item->setAuthor(QStringLiteral("ann"));
        m_context->setUndoManager(m_undoManager.get());
        QLineEdit field;
        FieldBinding::Options options;
        // The binding gets just the name, which must match the one used at registration in
        // initTestCase(). The field shows the transformed value and writes the reverse: BOB typed
        // is stored as bob.
        options.valueTransformerName = QStringLiteral("Capitals");
        new FieldBinding(&field, m_item, QStringLiteral("author"), options);
        QCOMPARE(field.text(), QStringLiteral("ANN"));
        field.show();
        type(field, QStringLiteral("BOB"));
        QCOMPARE(m_item->author(), QStringLiteral("bob"));
        QCOMPARE(field.text(), QStringLiteral("BOB"));
    }

    void statesFollowTheModel()
    {
        m_context->setUndoManager(nullptr);
        QWidget window;
        auto* publishedNote = new QLabel(&window);
        auto* draftNote = new QLabel(&window);
        auto* authorButton = new QPushButton(&window);
        auto* noAuthorButton = new QPushButton(&window);
        // The item starts as a draft without an author. AsItIs follows the flag or the presence of
        // a value, Negated turns it round, and IsNil holds while there is no author, so the two
        // widgets of each pair are in opposite states.
        FieldBinding::bindVisibility(draftNote, m_item, QStringLiteral("isDraft"), FieldBinding::Condition::AsItIs);
        FieldBinding::bindVisibility(publishedNote, m_item, QStringLiteral("isDraft"),
                                     FieldBinding::Condition::Negated);
        FieldBinding::bindEnabled(authorButton, m_item, QStringLiteral("author"), FieldBinding::Condition::AsItIs);
        FieldBinding::bindEnabled(noAuthorButton, m_item, QStringLiteral("author"), FieldBinding::Condition::IsNil);
        // isVisible() is true only if the parent is shown as well, so the window has to come up
        // before the checks.
        window.show();
        QVERIFY(draftNote->isVisible());
        QVERIFY(!publishedNote->isVisible());
        QVERIFY(!authorButton->isEnabled());
        QVERIFY(noAuthorButton->isEnabled());

        m_item->setIsDraft(false);
        m_item->setAuthor(QStringLiteral("ann"));
        QVERIFY(!draftNote->isVisible());
        QVERIFY(publishedNote->isVisible());
        QVERIFY(authorButton->isEnabled());
        QVERIFY(!noAuthorButton->isEnabled());
    }

    // The validation's error for the key shows beside the field and goes with the next validation;
    // observers hear of errors only when they differ.
    void errorShownAndFollowed()
    {
        m_context->setUndoManager(nullptr);
        int notices = 0;
        // Registered before the first error is set, so the counter sees each change: 1 after the
        // error appears, still 1 after an equal map is set, 2 after the error is cleared.
        const ObservationHandle observation =
            m_context->observe(m_item, QStringLiteral("errors.title"), [&notices] { ++notices; });
        QLineEdit field;
        QLabel error;
        FieldBinding::Options options;
        options.errorLabel = &error;
        new FieldBinding(&field, m_item, QStringLiteral("title"), options);
        QVERIFY(error.isHidden());

        const QVariantMap errors{{QStringLiteral("title"), QStringLiteral("The title is too long.")}};
        m_item->setErrors(errors);
        QCOMPARE(error.text(), QStringLiteral("The title is too long."));
        QVERIFY(!error.isHidden());
        QCOMPARE(notices, 1);
        m_item->setErrors(errors);
        QCOMPARE(notices, 1);

        m_item->setErrors({});
        QVERIFY(error.text().isEmpty());
        QVERIFY(error.isHidden());
        QCOMPARE(notices, 2);
    }

    // A pop-up filled in code: each item's data is the stored value; choosing writes it with undo;
    // a stored value no item holds selects the first item and writes nothing.
    void popUpStandsForStoredValue()
    {
        NVLFeed* feed = m_item->feed();
        m_context->setUndoManager(nullptr);
        // The key path below needs a settings object, so the switch is followed by
        // updateForFeedExtensions(). Pending changes are processed before undo is attached again,
        // so this setup leaves no step.
        feed->settings()->setUseSparkleExtension(true);
        feed->settings()->updateForFeedExtensions();
        m_context->processPendingChanges();
        m_context->setUndoManager(m_undoManager.get());
        QComboBox popUp;
        popUp.addItem(QStringLiteral("None"), QVariant());
        // None sits at index 0, so generation n is at index n + 1: generation 2 is at index 3, and
        // index 1 stores 0, which is a value and not the same as None.
        for (int generation = 0; generation <= 3; ++generation) {
            popUp.addItem(QStringLiteral("Generation %1").arg(generation), generation);
        }
        const QString keyPath = QStringLiteral("settings.sparkleSettings.frameworkVersion");
        new FieldBinding(&popUp, feed, keyPath);
        QCOMPARE(popUp.currentIndex(), 3); // new appcast settings are generation 2
        popUp.setCurrentIndex(1);
        QCOMPARE(feed->settings()->sparkleSettings()->frameworkVersion(), 0);
        m_undoManager->undo();
        QCOMPARE(feed->settings()->sparkleSettings()->frameworkVersion(), 2);
        QCOMPARE(popUp.currentIndex(), 3);
        m_context->setUndoManager(nullptr);
        feed->settings()->sparkleSettings()->setFrameworkVersion(7);
        // No item holds 7, so the pop-up falls back to index 0. That change of index comes from
        // the model and must not be written back, or None's empty value would replace the 7.
        QCOMPARE(popUp.currentIndex(), 0);
        QCOMPARE(feed->settings()->sparkleSettings()->frameworkVersion(), 7);
    }

    // Immediate validation cleans the value on its way in, or refuses it with its message in the
    // error label while the model keeps its value.
    void immediateValidation()
    {
        QLineEdit field;
        QLabel error;
        FieldBinding::Options options;
        options.errorLabel = &error;
        // Gets the value by reference and may rewrite it: returning nothing accepts what is left
        // in it, returning text refuses it and supplies the error label's message.
        options.validate = [](QVariant& value) -> std::optional<QString> {
            if (value.toString().contains(QLatin1Char(' '))) {
                return QStringLiteral("No spaces, please.");
            }
            value = value.toString().toLower();
            return std::nullopt;
        };
        auto* binding = new FieldBinding(&field, m_item, QStringLiteral("author"), options);
        field.show();
        type(field, QStringLiteral("Two Words"));
        QCOMPARE(m_item->author(), QString());
        QCOMPARE(field.text(), QStringLiteral("Two Words"));
        QCOMPARE(error.text(), QStringLiteral("No spaces, please."));
        QVERIFY(!error.isHidden());
        // The refused text is still in the field, so committing it again fails again.
        QVERIFY(!binding->commitPendingEdit());
        type(field, QStringLiteral("ANN"));
        QCOMPARE(m_item->author(), QStringLiteral("ann"));
        QCOMPARE(field.text(), QStringLiteral("ann"));
        QVERIFY(error.isHidden());
    }

    // A key path through relationships that switch: the field follows the object now on the path,
    // and an edit (and its undo) stays with the object it was made in.
    void keyPathThroughSwitchingRelationships()
    {
        NVLFeed* feed = m_item->feed();
        NVLFeedPublishingSettings* publishing = feed->publishingSettings();
        // The rest dereferences these objects, so the test stops here if the feed came without
        // them. The chain tests publishing before calling anything on it.
        QVERIFY(publishing && publishing->server() && publishing->imageSettings());
        NVLImagePublishingSettings* images = publishing->imageSettings();
        QVERIFY(images->server() && images->server() != publishing->server());
        m_context->setUndoManager(nullptr);
        publishing->server()->setUserName(QStringLiteral("feeduser"));
        images->server()->setUserName(QStringLiteral("imageuser"));
        // With this switch off, effectiveServer is the images' own server. Turned on later, the
        // same key path leads to the feed's server, and both widgets must follow.
        images->setUseFeedServer(false);
        m_context->processPendingChanges();
        m_context->setUndoManager(m_undoManager.get());

        QLineEdit field;
        QComboBox protocol;
        // Each item's data is a qint64, the type compared below. A protocol without an item
        // couldn't become the current one, so WebDAVProtocol has to be in this list.
        for (qint64 number : {0, 1, 3, 5}) {
            protocol.addItem(QString::number(number), number);
        }
        new FieldBinding(&field, feed, QStringLiteral("publishingSettings.imageSettings.effectiveServer.userName"));
        new FieldBinding(&protocol, feed, QStringLiteral("publishingSettings.imageSettings.effectiveServer.protocol"));
        field.show();
        QCOMPARE(field.text(), QStringLiteral("imageuser"));

        type(field, QStringLiteral("imageedit"));
        QCOMPARE(images->server()->userName(), QStringLiteral("imageedit"));

        m_context->setUndoManager(nullptr);
        images->setUseFeedServer(true);
        m_context->setUndoManager(m_undoManager.get());
        QCOMPARE(field.text(), QStringLiteral("feeduser"));
        m_context->setUndoManager(nullptr);
        publishing->server()->setProtocol(NVLServer::WebDAVProtocol);
        m_context->setUndoManager(m_undoManager.get());
        QCOMPARE(protocol.currentData().toLongLong(), qint64(NVLServer::WebDAVProtocol));

        // The undo of the edit made before the switch goes to the image server, not the feed's.
        m_undoManager->undo();
        QCOMPARE(images->server()->userName(), QStringLiteral("imageuser"));
        QCOMPARE(publishing->server()->userName(), QString());
    }

    // Appcast settings come and go with the extension switch: the bound check box shows the empty
    // state while there are none, and follows the new object when they come back.
    void relationshipThatAppearsAndVanishes()
    {
        NVLFeed* feed = m_item->feed();
        m_context->setUndoManager(nullptr);
        QCheckBox dsa;
        // Bound while there is no settings object, so the path breaks off in the middle and the
        // box shows unchecked.
        auto* binding =
            new FieldBinding(&dsa, feed, QStringLiteral("settings.sparkleSettings.automaticallyGenerateDSASignatures"));
        QVERIFY(!dsa.isChecked());
        feed->settings()->setUseSparkleExtension(true);
        feed->settings()->updateForFeedExtensions();
        m_context->processPendingChanges();
        NVLSparkleFeedSettings* first = feed->settings()->sparkleSettings();
        QVERIFY(first);
        first->setAutomaticallyGenerateDSASignatures(true);
        QVERIFY(dsa.isChecked());
        feed->settings()->setUseSparkleExtension(false);
        feed->settings()->updateForFeedExtensions();
        m_context->processPendingChanges();
        QVERIFY(!feed->settings()->sparkleSettings());
        QVERIFY(!dsa.isChecked());
        // Clicking with nothing on the path writes nowhere and breaks nothing.
        dsa.click();
        QVERIFY(!dsa.isChecked() || !feed->settings()->sparkleSettings());
        feed->settings()->setUseSparkleExtension(true);
        feed->settings()->updateForFeedExtensions();
        m_context->processPendingChanges();
        // The object has to be fetched again: the first one left the path with the extension.
        // Setting the flag on the second and seeing the box follow shows that the binding now
        // observes the new object.
        NVLSparkleFeedSettings* second = feed->settings()->sparkleSettings();
        QVERIFY(second);
        second->setAutomaticallyGenerateDSASignatures(true);
        QVERIFY(dsa.isChecked());
        dsa.click();
        QVERIFY(!second->automaticallyGenerateDSASignatures());
        // The binding's object is the root of the key path, the feed, and stays the same while
        // objects further along come and go.
        QCOMPARE(binding->object(), feed);
    }

    // Another object bound: what was typed and not committed goes to the old object first; a
    // continuous field writes on every keystroke and leaves one undo step.
    void retargetingCommitsPendingText()
    {
        NVLFeed* feed = m_item->feed();
        NVLFeedItem* other = feed->addNewItemAsDraft(true);
        m_context->setUndoManager(nullptr);
        other->setTitle(QStringLiteral("Other"));
        m_context->processPendingChanges();
        m_context->setUndoManager(m_undoManager.get());
        QLineEdit field;
        auto* binding = new FieldBinding(&field, m_item, QStringLiteral("title"));
        field.show();
        field.setFocus();
        field.selectAll();
        // No Return is sent, so the text stays in the field as a pending edit.
        QTest::keyClicks(&field, QStringLiteral("Pending"));
        QVERIFY(binding->hasPendingEdit());
        // The pending text has to be written before the object changes; the other way round, it
        // would land in the other item's title or be lost.
        binding->setObject(other);
        QCOMPARE(m_item->title(), QStringLiteral("Pending"));
        QCOMPARE(field.text(), QStringLiteral("Other"));
        QVERIFY(!binding->hasPendingEdit());
        binding->setObject(nullptr);
        QCOMPARE(field.text(), QString());
        // Clears the steps left by adding the second item and committing the pending text, so that
        // the last check counts the continuous field's edit alone.
        m_undoManager->removeAllActions();

        QLineEdit path;
        FieldBinding::Options continuous;
        continuous.continuous = true;
        new FieldBinding(&path, m_item, QStringLiteral("author"), continuous);
        path.show();
        path.setFocus();
        QTest::keyClicks(&path, QStringLiteral("abc"));
        QCOMPARE(m_item->author(), QStringLiteral("abc"));
        // Return adds no change of its own: the keystrokes wrote a, ab and abc as one step, and a
        // single undo goes back to the unset author.
        QTest::keyClick(&path, Qt::Key_Return);
        QCOMPARE(m_item->author(), QStringLiteral("abc"));
        m_undoManager->undo();
        QCOMPARE(m_item->author(), QString());
        QVERIFY(!m_undoManager->canUndo());
    }
};

// Creates the QApplication that widgets need before it runs the slots; the moc output follows
// because the class is defined in this source file.
QTEST_MAIN(FieldBindingTest)
#include "tst_fieldbinding.moc"
