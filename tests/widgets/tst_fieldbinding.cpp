#include "../model/LibraryTestFixture.h"

#include "widgets/FieldBinding.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/ValueTransformer.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace nvl;

namespace {

// Shows text in capitals and writes it back in small letters.
class CapitalsTransformer final : public ValueTransformer {
public:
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
    NVLFeedItem* m_item = nullptr;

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
        FieldBinding::bindVisibility(draftNote, m_item, QStringLiteral("isDraft"), FieldBinding::Condition::AsItIs);
        FieldBinding::bindVisibility(publishedNote, m_item, QStringLiteral("isDraft"),
                                     FieldBinding::Condition::Negated);
        FieldBinding::bindEnabled(authorButton, m_item, QStringLiteral("author"), FieldBinding::Condition::AsItIs);
        FieldBinding::bindEnabled(noAuthorButton, m_item, QStringLiteral("author"), FieldBinding::Condition::IsNil);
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
};

QTEST_MAIN(FieldBindingTest)
#include "tst_fieldbinding.moc"
