// The Editor pane of the preferences against open description editors, offscreen, with a library
// in a temporary container: colours and fonts picked in the pane's dialogs reach the source editor
// of an open item, a rich-text font change rebuilds the tag styles and leaves the source editor
// alone, and Restore Defaults puts back exactly the pane's own keys after its question.
#include "../publishing/PublishingTestFixture.h"
#include "TestEditorServices.h"
#include "WidgetTestServices.h"

#include "appcore/HelpBook.h"
#include "editors/NVLEditorHTMLTextView.h"
#include "editors/NVLEditorPreferencesController.h"
#include "editors/NVLFontPreviewView.h"
#include "editors/NVLSourceSyntaxHighlighter.h"
#include "editorscore/NVLHTMLTagStyle.h"
#include "itemeditor/NVLItemDescriptionTextViewController.h"
#include "itemeditorcore/ItemDescriptionDefaults.h"
#include "itemeditorcore/ItemWindowDefaults.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/NotificationCenter.h"
#include "text/NVLValueTransformers.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

// The pane stores into these same shared defaults, so a value left here by one test is seen by the
// next unless cleanup() removes it.
nvl::UserDefaults& defaults()
{
    return nvl::UserDefaults::standardUserDefaults();
}

// Compares the whole label, so the title has to match the button's text exactly; null when no
// button has it. The result is clicked right away in the reset test, where a renamed button would
// therefore crash instead of failing a comparison.
QAbstractButton* buttonTitled(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title) {
            return button;
        }
    }
    return nullptr;
}

} // namespace

// Every test gets a fresh library, one window with an open description editor, and a separate
// pane. The two widgets are not connected by the test itself: a change made in the pane has to
// travel through the shared defaults and notifications to reach the editor. Those defaults outlive
// a test, which is why cleanup() removes stored keys as well as widgets.
class TestEditorPreferences final : public QObject {
    Q_OBJECT

    TestEditorServices m_services;

    // Holds the library that the edited item belongs to, so it has to outlive m_window and the
    // editor inside it.
    std::unique_ptr<PublishingTestFixture> m_fixture;
    // Created without a parent, so cleanup() deletes it by hand.
    QMainWindow* m_window = nullptr;
    // Owned by m_window, whose central widget it is; deleting the window deletes it too. The
    // pointer is valid from init() to cleanup() only.
    NVLItemDescriptionTextViewController* m_description = nullptr;
    // A top-level widget of its own, not a child of m_window, hence the separate delete in
    // cleanup().
    NVLEditorPreferencesController* m_pane = nullptr;

    NVLEditorHTMLTextView* sourceEditor() const { return m_description->textView(); }

private Q_SLOTS:
    void initTestCase()
    {
        NVLValueTransformers::registerValueTransformers({});
        // Registered values are only fallbacks: reading a key returns them, yet hasStoredValue()
        // stays false for that key. The tests rely on this difference to tell a setting that was
        // written from one that merely has a default.
        defaults().registerDefaults(ItemDescriptionDefaults::defaultPreferences());
        defaults().registerDefaults(ItemWindowDefaults::windowPreferences());
    }

    void init()
    {
        m_fixture = std::make_unique<PublishingTestFixture>();
        m_fixture->setUp();
        QVERIFY(m_fixture->isReady());
        NVLFeed* feed = m_fixture->makeFeed();
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        // A paragraph with an attribute and a nested tag gives the source editor tags, an
        // attribute name and an attribute value to colour.
        item->setDescriptionText(QStringLiteral("<p class=\"intro\">Harbour <b>notes</b></p>"));
        m_window = new QMainWindow;
        m_window->resize(900, 600);
        m_description = new NVLItemDescriptionTextViewController(m_services.services(), item, m_window);
        m_window->setCentralWidget(m_description);
        m_window->show();
        // The editor is on screen before the pane is created, so each test starts with an open
        // editor that the pane's changes must find.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_pane = new NVLEditorPreferencesController(m_services.services());
        m_pane->resize(640, 700);
        m_pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pane));
    }

    void cleanup()
    {
        // Widgets go first and the fixture last, because the description editor still refers to an
        // item of the fixture's library.
        delete m_pane;
        m_pane = nullptr;
        delete m_window;
        m_window = nullptr;
        m_fixture->tearDown();
        m_fixture.reset();
        // Covers the pane's own keys, the three foreign keys that the reset test writes, and the
        // two theme names, under which the themes are kept in the defaults. A test that stores
        // another key has to add it here, or the value leaks into the tests after it.
        const QStringList keys = QStringList(NVLEditorPreferencesController::resetKeysBeforeTheme())
                                 << NVLEditorPreferencesController::resetKeysAfterTheme()
                                 << ItemWindowDefaults::MarginsMaxWidthKey << ItemWindowDefaults::FormatBarVisibleKey
                                 << ItemDescriptionDefaults::ShowSyntaxColoringKey << NVLEditorTheme::DefaultThemeName
                                 << NVLEditorTheme::DarkThemeName;
        for (const QString& key : keys) {
            defaults().remove(key);
        }
    }

    void identifiersAndHelp()
    {
        QCOMPARE(m_pane->identifier(), QStringLiteral("NVLEditorPreferences"));
        QCOMPARE(m_pane->title(), QStringLiteral("Editor"));
        QCOMPARE(m_pane->helpAnchor(), QStringLiteral("editorprefs"));
        QCOMPARE(m_pane->view(), m_pane);
        QVERIFY(!HelpBook::pageURL(m_pane->helpAnchor()).isEmpty());
    }

    // Starts by making sure that the light appearance is the current one, since the stored theme
    // read back at the end is the light one.
    void aColorPickedInTheWellRecolorsAnOpenSourceEditor()
    {
        QCOMPARE(m_pane->editorAppearance(), NVLEditorTheme::Appearance::Light);
        const QColor before = sourceEditor()->syntaxHighlighter()->colors().tags;
        const QColor picked(0x12, 0x80, 0x40);
        // Guards the test against passing for nothing: if the tag colour were already the picked
        // one, the comparison after the dialog would hold without any change.
        QVERIFY(before != picked);
        // The click returns while the dialog is still open, which lets the test drive the dialog
        // from here. A dialog run in its own event loop would block on this line.
        QTest::mouseClick(m_pane->colorWell(NVLEditorPreferencesController::ThemeColor::Tags), Qt::LeftButton);
        QColorDialog* dialog = m_pane->colorDialog();
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QVERIFY(!dialog->testOption(QColorDialog::ShowAlphaChannel));
        // Sets the colour as the user's choice would, then accept() confirms it; only the accepted
        // colour is expected in the editor.
        dialog->setCurrentColor(picked);
        dialog->accept();
        // Waits with the event loop running, so the test holds whether the editor is recoloured at
        // once or by a queued event.
        QTRY_COMPARE(sourceEditor()->syntaxHighlighter()->colors().tags, picked);
        // The theme stored itself: a new pane and a new editor read the colour back.
        QCOMPARE(NVLEditorTheme::savedThemeForAppearance(NVLEditorTheme::Appearance::Light, defaults()).tagsColor(),
                 picked);
    }

    // Source and rich-text fonts are kept under separate keys; this test changes the first pair
    // and checks that the second pair is neither stored nor different when read.
    void aSourceFontReachesTheSourceEditorOnly()
    {
        // Taken before the dialog opens, so that the comparison at the end is with the value from
        // before the change.
        const QString richName = defaults().stringForKey(QStringLiteral("NVLEditRichTextFontName"));
        const QFont chosen(QStringLiteral("DejaVu Serif"), 15);
        m_pane->plainTextFontPreview()->showFontPanel();
        QFontDialog* dialog = m_pane->plainTextFontPreview()->fontDialog();
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        dialog->setCurrentFont(chosen);
        dialog->accept();
        // Compared without waiting: the pane has to write both keys before accept() returns. The
        // editor's own font is awaited further down.
        QCOMPARE(defaults().stringForKey(ItemDescriptionDefaults::EditFontNameKey), QStringLiteral("DejaVu Serif"));
        QCOMPARE(defaults().doubleForKey(ItemDescriptionDefaults::EditFontSizeKey), 15.0);
        QTRY_COMPARE(sourceEditor()->font().family(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(sourceEditor()->font().pointSizeF(), 15.0);
        // The rich-text keys stay.
        QVERIFY(!defaults().hasStoredValue(QStringLiteral("NVLEditRichTextFontName")));
        QCOMPARE(defaults().stringForKey(QStringLiteral("NVLEditRichTextFontName")), richName);
        // The sample text is the family followed by the size with one decimal, so 15 is shown as
        // 15.0.
        QCOMPARE(m_pane->plainTextFontPreview()->sampleText(), QStringLiteral("DejaVu Serif 15.0"));
    }

    // The preview keeps the requested size but not the requested family when no such font is
    // installed. Its text names the font that is really drawn, so a size of 14 gives the
    // substitute's family followed by 14.0, and the accessible name repeats that text.
    void aFontPreviewOfAMissingFamilyShowsTheDesktopFontAtItsSize()
    {
        NVLFontPreviewView* preview = m_pane->richTextFontPreview();
        preview->setFontName(QStringLiteral("No Such Family Anywhere"));
        preview->setFontSize(14);
        QCOMPARE(preview->previewFont().pointSizeF(), 14.0);
        QVERIFY(preview->previewFont().family() != QStringLiteral("No Such Family Anywhere"));
        QCOMPARE(preview->sampleText(), preview->previewFont().family() + QStringLiteral(" 14.0"));
        QCOMPARE(preview->accessibleName(), preview->sampleText());
    }

    void aRichTextFontRebuildsTheTagStylesAndLeavesTheSourceEditorAlone()
    {
        NVLHTMLTagStyleManager& styles = NVLHTMLTagStyleManager::sharedManager();
        int rebuilt = 0;
        // The lambda counts into a local variable by reference, so the observation must not be
        // used beyond this function.
        const nvl::ObserverToken observation = nvl::NotificationCenter::defaultCenter().addObserver(
            NVLHTMLTagStyleManager::DidChangeNotification, nullptr, nullptr,
            [&rebuilt](const nvl::Notification&) { ++rebuilt; });
        const QFont sourceFont = sourceEditor()->font();
        m_pane->richTextFontPreview()->showFontPanel();
        QFontDialog* dialog = m_pane->richTextFontPreview()->fontDialog();
        dialog->setCurrentFont(QFont(QStringLiteral("DejaVu Serif"), 17));
        dialog->accept();
        QCOMPARE(defaults().stringForKey(QStringLiteral("NVLEditRichTextFontName")), QStringLiteral("DejaVu Serif"));
        QCOMPARE(defaults().doubleForKey(QStringLiteral("NVLEditRichTextFontSize")), 17.0);
        // At least one, not exactly one: name and size are two separate keys, and the number of
        // rebuilds they cause is left open.
        QVERIFY(rebuilt >= 1);
        const NVLHTMLTagStyle* paragraph = styles.htmlStyleWithName(QStringLiteral("p"));
        QVERIFY(paragraph != nullptr);
        QCOMPARE(paragraph->font().family(), QStringLiteral("DejaVu Serif"));
        // Lets queued events run first. Without this, the check that the source font is unchanged
        // could pass merely because a change had not arrived yet.
        QCoreApplication::processEvents();
        QCOMPARE(sourceEditor()->font(), sourceFont);
        QVERIFY(!defaults().hasStoredValue(ItemDescriptionDefaults::EditFontNameKey));
    }

    void alwaysUseLightColorsPicksTheLightThemeOnADarkDesktop()
    {
        // Window and base are nearly black and both text colours nearly white, so the application
        // palette looks like that of a dark desktop.
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
        dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xec));
        dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
        dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xec));
        // The palette belongs to the whole application, so the old one is kept here and set again
        // at the end; the tests that follow expect the light appearance.
        const QPalette light = QApplication::palette();
        QApplication::setPalette(dark);
        QTRY_COMPARE(m_pane->editorAppearance(), NVLEditorTheme::Appearance::Dark);
        // The check box is found by its object name, which equals the defaults key it edits. The
        // reset test finds its controls the same way.
        QCheckBox* lightColors = m_pane->findChild<QCheckBox*>(NVLEditorPreferencesController::AlwaysUseLightColorsKey);
        QVERIFY(lightColors != nullptr);
        // Ticking the box wins over the dark palette at once, for the appearance and the theme
        // alike; the second click gives the choice back to the palette. Neither step waits for
        // events.
        lightColors->click();
        QVERIFY(defaults().boolForKey(NVLEditorPreferencesController::AlwaysUseLightColorsKey));
        QCOMPARE(m_pane->editorAppearance(), NVLEditorTheme::Appearance::Light);
        QCOMPARE(m_pane->theme().name(), NVLEditorTheme::DefaultThemeName);
        lightColors->click();
        QCOMPARE(m_pane->editorAppearance(), NVLEditorTheme::Appearance::Dark);
        QCOMPARE(m_pane->theme().name(), NVLEditorTheme::DarkThemeName);
        QApplication::setPalette(light);
        QTRY_COMPARE(m_pane->editorAppearance(), NVLEditorTheme::Appearance::Light);
    }

    // Proceeds in three stages: store a non-default value under every pane key and under some
    // foreign ones, cancel the question and find the pane's keys still stored, then confirm it and
    // find only the pane's keys gone.
    void resetRestoresExactlyThePanesKeys()
    {
        QStringList paneKeys = NVLEditorPreferencesController::resetKeysBeforeTheme();
        paneKeys << NVLEditorPreferencesController::resetKeysAfterTheme();
        QCOMPARE(paneKeys.size(), 17);
        // The keys are spelled out here so that a changed key string fails the test. A map has no
        // duplicate keys, so its 17 entries, each found in a list of 17, show that both hold the
        // same set: nothing extra and nothing twice.
        const QVariantMap values{
            {QStringLiteral("NVLItemWindowAutomaticallyConstrainMarginsInFullScreen"), false},
            {QStringLiteral("NVLItemWindowConfirmBeforeSavingDraftToFeed"), false},
            {QStringLiteral("NVLEditorTextFieldAutocompletes"), false},
            {QStringLiteral("NVLFeedItemAutomaticPublicationDate"), false},
            {QStringLiteral("NVLEditRichTextFontName"), QStringLiteral("DejaVu Serif")},
            {QStringLiteral("NVLEditRichTextFontSize"), 18.0},
            {QStringLiteral("NVLEditFontName"), QStringLiteral("DejaVu Serif")},
            {QStringLiteral("NVLEditFontSizeName"), 16.0},
            {QStringLiteral("NVLEditorAlwaysUseLightColors"), true},
            {QStringLiteral("NVLEditorDefaultLinkTarget"), QStringLiteral("_blank")},
            {QStringLiteral("NVLEditorDefaultLinkRelAttribute"), QStringLiteral("nofollow")},
            {QStringLiteral("NVLHTMLPreferredBoldTag"), 0},
            {QStringLiteral("NVLHTMLPreferredItalicTag"), 0},
            {QStringLiteral("NVLMarkdownPreferredBullet"), QStringLiteral("-")},
            {QStringLiteral("NVLMarkdownPreferredStrong"), QStringLiteral("__")},
            {QStringLiteral("NVLMarkdownPreferredEmphasis"), QStringLiteral("*")},
            {QStringLiteral("NVLMarkdownPreferredHardReturn"), QStringLiteral("---")},
        };
        QCOMPARE(QStringList(values.keys()).size(), paneKeys.size());
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            QVERIFY2(paneKeys.contains(it.key()), qPrintable(it.key()));
            defaults().setValue(it.key(), it.value());
        }
        // Settings of the item window and the format bar that are not the pane's.
        const QVariantMap others{{ItemWindowDefaults::MarginsMaxWidthKey, 720},
                                 {ItemWindowDefaults::FormatBarVisibleKey, false},
                                 {ItemDescriptionDefaults::ShowSyntaxColoringKey, false}};
        for (auto it = others.cbegin(); it != others.cend(); ++it) {
            defaults().setValue(it.key(), it.value());
        }
        // Gives the light theme a stored colour of its own. Themes are not among the 17 keys, so
        // their reset has to be checked separately below.
        m_pane->setThemeColor(NVLEditorPreferencesController::ThemeColor::Values, QColor(0x99, 0x00, 0x99));
        // The pane shows the stored values.
        QCOMPARE(m_pane->findChild<QComboBox*>(QStringLiteral("NVLHTMLPreferredBoldTag"))->currentText(),
                 QStringLiteral("<b>"));
        QVERIFY(!m_pane->findChild<QCheckBox*>(QStringLiteral("NVLEditorTextFieldAutocompletes"))->isChecked());

        // Cancel changes nothing.
        QMessageBox* box = m_pane->reset();
        QCOMPARE(box->text(),
                 QStringLiteral("Are you sure you want to revert these settings to their default values?"));
        QCOMPARE(box->informativeText(), QStringLiteral("All changes will be lost."));
        QVERIFY(buttonTitled(box, QStringLiteral("Reset")) != nullptr);
        buttonTitled(box, QStringLiteral("Cancel"))->click();
        for (const QString& key : std::as_const(paneKeys)) {
            QVERIFY2(defaults().hasStoredValue(key), qPrintable(key));
        }

        // Observed only from here on, so the change made by setThemeColor() above is not counted.
        int themeChanges = 0;
        int themeChangesWithoutObject = 0;
        const nvl::ObserverToken observation = nvl::NotificationCenter::defaultCenter().addObserver(
            NVLEditorThemeDidChangeNotification, nullptr, nullptr, [&](const nvl::Notification& notification) {
                ++themeChanges;
                // Separates the two kinds of notification: the theme sends its own with an object,
                // and the reset adds one without. That is why exactly one is expected here but two
                // or more in total.
                themeChangesWithoutObject += notification.object == nullptr ? 1 : 0;
            });
        box = m_pane->reset();
        buttonTitled(box, QStringLiteral("Reset"))->click();
        for (const QString& key : std::as_const(paneKeys)) {
            QVERIFY2(!defaults().hasStoredValue(key), qPrintable(key));
        }
        for (auto it = others.cbegin(); it != others.cend(); ++it) {
            QVERIFY2(defaults().hasStoredValue(it.key()), qPrintable(it.key()));
            // Compared as text, so that a different stored type does not matter: 720 reads the
            // same whether it comes back as a number or as a string.
            QCOMPARE(defaults().value(it.key()).toString(), it.value().toString());
        }
        // The current appearance's theme is the default one again, announced once without an
        // object besides the theme's own notification.
        const NVLEditorTheme light =
            NVLEditorTheme::savedThemeForAppearance(NVLEditorTheme::Appearance::Light, defaults());
        // An invalid stored colour means that the theme has none of its own; tagValuesColor()
        // still returns a usable one, which the editor is then expected to show.
        QVERIFY(!light.storedTagValuesColor().isValid());
        QCOMPARE(themeChangesWithoutObject, 1);
        QVERIFY(themeChanges >= 2);
        QTRY_COMPARE(sourceEditor()->syntaxHighlighter()->colors().values, light.tagValuesColor());
        // The pane shows the registered values again, and the source editor its registered font.
        QCOMPARE(m_pane->findChild<QComboBox*>(QStringLiteral("NVLHTMLPreferredBoldTag"))->currentText(),
                 QStringLiteral("<strong>"));
        QVERIFY(m_pane->findChild<QCheckBox*>(QStringLiteral("NVLEditorTextFieldAutocompletes"))->isChecked());
        QCOMPARE(sourceEditor()->font().family(), defaults().stringForKey(ItemDescriptionDefaults::EditFontNameKey));
    }
};

QTEST_MAIN(TestEditorPreferences)
#include "tst_editorpreferences.moc"
