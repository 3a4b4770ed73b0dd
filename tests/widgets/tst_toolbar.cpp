/*
 * Runs the toolbar and its customization dialog against a small made-up rule set, to show that
 * what they build follows from the rules they are handed. The rules answer which items exist, how
 * each is built and labelled, and how an arrangement is written to and read from the defaults. The
 * test slots share one rules object and one defaults store in a temporary directory, so what one
 * slot saves is still there for the next. The remaining checks drive real events through shown
 * windows: a context menu choice, and key presses whose repaints an event filter counts.
 */
#include "widgets/NVLToolbar.h"
#include "widgets/NVLToolbarCustomizationDialog.h"

#include "platform/foundation/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// Counts the paint events of a widget.
struct PaintCount final : QObject {
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        // False passes the event on, so the widget still paints as it would without the counter.
        return false;
    }
    // Tests set this back to zero between a press and its release, so that each half of a key
    // stroke is measured alone.
    int count = 0;
};

// The rules of a window other than the library's: one action, a group of two, a search field, a
// space and a separator that lines up with a pane.
class OtherWindowRules final : public ToolbarItemRules {
public:
    static inline const QString Open = QStringLiteral("open");
    static inline const QString Modes = QStringLiteral("modes");
    static inline const QString Find = QStringLiteral("find");
    static inline const QString Gap = QStringLiteral("gap");
    static inline const QString Edge = QStringLiteral("edge");

    QString toolbarIdentifier() const override { return QStringLiteral("OtherToolbar"); }
    QString configurationKey() const override { return QStringLiteral("Other Toolbar Configuration"); }
    Kind kind(const QString& identifier) const override
    {
        if (identifier == Modes) {
            return Kind::Group;
        }
        if (identifier == Find) {
            return Kind::Search;
        }
        if (identifier == Gap) {
            return Kind::Space;
        }
        // An identifier that matches none of the cases counts as an action.
        return identifier == Edge ? Kind::TrackingSeparator : Kind::Action;
    }
    ToolbarConfiguration defaultConfiguration() const override
    {
        // Edge is placed here although allowedItemIdentifiers() leaves it out, and Gap is allowed
        // there but not placed here. Both lists hold four items.
        return {{Edge, Open, Modes, Find}, ToolbarDisplayMode::IconOnly};
    }
    QStringList allowedItemIdentifiers() const override { return {Open, Modes, Find, Gap}; }
    QSet<QString> immovableItemIdentifiers() const override { return {Find}; }
    bool isRepeatable(const QString& identifier) const override { return identifier == Gap; }
    QString label(const QString& identifier) const override { return identifier.toUpper(); }
    QString themeIconName(const QString&) const override { return {}; }
    // Without an "items" entry there is nothing to apply and the answer is empty. A missing "mode"
    // does not reject the map: it reads as 0.
    std::optional<ToolbarConfiguration> configurationToApply(const QVariantMap& stored) const override
    {
        if (!stored.contains(QStringLiteral("items"))) {
            return std::nullopt;
        }
        return ToolbarConfiguration{sanitized(stored.value(QStringLiteral("items")).toStringList()),
                                    ToolbarDisplayMode(stored.value(QStringLiteral("mode")).toInt())};
    }
    // Uses the same two keys that configurationToApply() reads, so a change to one has to be made
    // in the other.
    QVariantMap encode(const ToolbarConfiguration& configuration) const override
    {
        return {{QStringLiteral("items"), configuration.itemIdentifiers},
                {QStringLiteral("mode"), int(configuration.displayMode)}};
    }
    // Keeps the order and drops unknown identifiers and repeats of items that may stand only once.
    // For example find, gap, gap, open, open becomes find, gap, gap, open: the second gap is
    // repeatable, the second open is already kept.
    QStringList sanitized(const QStringList& identifiers) const override
    {
        QStringList kept;
        for (const QString& identifier : identifiers) {
            // Edge is admitted by name because it is not among the allowed items; without that a
            // stored arrangement would lose its separator.
            if ((identifier == Edge || allowedItemIdentifiers().contains(identifier)) &&
                (isRepeatable(identifier) || !kept.contains(identifier))) {
                kept.append(identifier);
            }
        }
        return kept;
    }
    bool canMove(const QStringList&, qsizetype, qsizetype) const override { return true; }
};

} // namespace

// The toolbar builds whatever a window's rules answer: nothing of the library window is in it.
class ToolbarTest final : public QObject {
    Q_OBJECT

private:
    OtherWindowRules m_rules;
    // The toolbar keeps its arrangement in the defaults it is handed, never the global ones.
    QTemporaryDir m_directory;
    // Must stay below m_directory: members are initialized in order of declaration, and the path
    // comes from the directory.
    nvl::UserDefaults m_defaults{m_directory.filePath(QStringLiteral("defaults.ini"))};

private Q_SLOTS:
    void buildsTheItemsOfAnotherWindowsRules()
    {
        QWidget window;
        // The toolbar is on the stack and has a parent, so it is declared after the window. It is
        // then destroyed first and leaves the window's children, which the window would otherwise
        // delete itself.
        NVLToolbar toolbar(m_rules, m_defaults, &window);
        QAction open(QStringLiteral("Open"));
        QAction first(QStringLiteral("First"));
        QAction second(QStringLiteral("Second"));
        toolbar.setItemActions({{OtherWindowRules::Open, &open}}, {{OtherWindowRules::Modes, {&first, &second}}});
        toolbar.restoreConfiguration();
        QCOMPARE(toolbar.objectName(), QStringLiteral("OtherToolbar"));
        // Nothing has been saved yet, as this is the first slot to run, so the rules' default is
        // expected.
        QCOMPARE(toolbar.configuration(), m_rules.defaultConfiguration());
        auto* button = qobject_cast<QToolButton*>(toolbar.itemWidget(OtherWindowRules::Open));
        QVERIFY(button);
        QCOMPARE(button->defaultAction(), &open);
        // The name is the rules' label, "open" in capitals, and not the action's own text "Open".
        QCOMPARE(button->accessibleName(), QStringLiteral("OPEN"));
        QWidget* group = toolbar.itemWidget(OtherWindowRules::Modes);
        QVERIFY(group);
        QCOMPARE(group->findChildren<QToolButton*>().size(), 2);
        QCOMPARE(toolbar.itemWidget(OtherWindowRules::Find), toolbar.searchField());

        // The separator widens until the item after it starts at the pane's edge.
        window.resize(600, 80);
        // No layout holds the toolbar, so it gets its size by hand.
        toolbar.resize(600, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        toolbar.setTrackingEdges({{OtherWindowRules::Edge, 200}});
        // Open comes right after Edge in the default arrangement, so its x shows how far the
        // separator reached. The check does not wait, so the layout must be up to date when
        // setTrackingEdges() returns.
        QCOMPARE(button->x(), 200);
        toolbar.setTrackingEdges({{OtherWindowRules::Edge, -1}});
        // An edge of -1 leaves the separator no width at all.
        QCOMPARE(toolbar.itemWidget(OtherWindowRules::Edge)->width(), 0);

        // The configuration is kept under the rules' key and read back by a new toolbar.
        toolbar.setConfiguration({{OtherWindowRules::Find, OtherWindowRules::Gap, OtherWindowRules::Gap,
                                   OtherWindowRules::Open, OtherWindowRules::Open},
                                  ToolbarDisplayMode::IconAndLabel});
        QCOMPARE(toolbar.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QVERIFY(!toolbar.itemWidget(OtherWindowRules::Modes));
        toolbar.saveConfiguration();
        QCOMPARE(m_defaults.dictionaryForKey(m_rules.configurationKey()), m_rules.encode(toolbar.configuration()));
        // The global defaults must not have received the key.
        QVERIFY(!nvl::UserDefaults::standardUserDefaults().value(m_rules.configurationKey()).isValid());
        NVLToolbar restored(m_rules, m_defaults);
        restored.restoreConfiguration();
        // Open was given twice but is not repeatable, so it comes back once, while both gaps stay.
        const QStringList expected{OtherWindowRules::Find, OtherWindowRules::Gap, OtherWindowRules::Gap,
                                   OtherWindowRules::Open};
        QCOMPARE(restored.configuration().itemIdentifiers, expected);
        QCOMPARE(restored.configuration().displayMode, ToolbarDisplayMode::IconAndLabel);
    }

    // The toolbar's context menu answers once an entry is chosen: a display mode is applied and
    // kept, Customize Toolbar… opens the palette over the window.
    void contextMenuChoosesTheDisplay_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<ToolbarDisplayMode>("mode");
        QTest::addColumn<bool>("customizes");
        QTest::newRow("icon and text") << QStringLiteral("Icon and Text") << ToolbarDisplayMode::IconAndLabel << false;
        QTest::newRow("icon only") << QStringLiteral("Icon Only") << ToolbarDisplayMode::IconOnly << false;
        // Customizing chooses no mode, so the expected one is the mode the test starts with.
        QTest::newRow("customize") << QStringLiteral("Customize Toolbar…") << ToolbarDisplayMode::IconAndLabel << true;
    }

    void contextMenuChoosesTheDisplay()
    {
        QFETCH(QString, entry);
        QFETCH(ToolbarDisplayMode, mode);
        QFETCH(bool, customizes);
        QWidget window;
        auto* toolbar = new NVLToolbar(m_rules, m_defaults, &window);
        toolbar->setConfiguration({{OtherWindowRules::Open}, ToolbarDisplayMode::IconAndLabel});
        window.resize(400, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), toolbar->mapToGlobal(QPoint(5, 5)));
        // The call has to return with the menu still open: a menu that ran its own event loop here
        // would block the test before it could choose an entry.
        QApplication::sendEvent(toolbar, &event);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            // The text must match exactly. With no match the pointer stays null and the next check
            // fails.
            chosen = action->text() == entry ? action : chosen;
        }
        QVERIFY(chosen);
        menu->setActiveAction(chosen);
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QCOMPARE(toolbar->configuration().displayMode, mode);
        QCOMPARE(toolbar->toolButtonStyle(),
                 mode == ToolbarDisplayMode::IconOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
        if (!customizes) {
            // The one-item arrangement differs from what the earlier slot saved, so this holds
            // only if the choice was stored anew, even where the mode is the same as before.
            QCOMPARE(m_defaults.dictionaryForKey(m_rules.configurationKey()), m_rules.encode(toolbar->configuration()));
        }
        auto* palette = window.findChild<NVLToolbarCustomizationDialog*>();
        // For the display mode rows a palette that was never created counts as not visible.
        QCOMPARE(palette && palette->isVisible(), customizes);
    }

    // A key typed into the search field repaints it once, at the press: the release changes
    // nothing to be seen, and where a web view shares the window every repaint is a whole-window
    // flush.
    void searchFieldRepaintsOncePerKey()
    {
        QWidget window;
        NVLToolbar toolbar(m_rules, m_defaults, &window);
        toolbar.setConfiguration(m_rules.defaultConfiguration());
        window.resize(1200, 80);
        toolbar.resize(1200, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QLineEdit* field = toolbar.searchField();
        QVERIFY(field->isVisible());
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // Installed once the field has the focus, so that paints before this point are not
        // counted.
        PaintCount paints(field);
        for (const char key : {'f', 'e', 'r', 'r', 'y'}) {
            QTest::keyPress(field, key);
            // Repaints are queued as events, so they have to be delivered before the count means
            // anything.
            QCoreApplication::processEvents();
            QTRY_VERIFY(paints.count > 0);
            // From here on only the release can raise the count.
            paints.count = 0;
            QTest::keyRelease(field, key);
            QCoreApplication::processEvents();
            QCOMPARE(paints.count, 0);
        }
        QCOMPARE(field->text(), QStringLiteral("ferry"));
        // Shift and a letter: the capital, and again no repaint at either release.
        QTest::keyPress(field, Qt::Key_Shift);
        QTest::keyPress(field, 'S', Qt::ShiftModifier);
        QCoreApplication::processEvents();
        QTRY_VERIFY(paints.count > 0);
        paints.count = 0;
        // The letter goes up before Shift, and the count is read after both, so neither release
        // may repaint.
        QTest::keyRelease(field, 'S', Qt::ShiftModifier);
        QTest::keyRelease(field, Qt::Key_Shift);
        QCoreApplication::processEvents();
        QCOMPARE(paints.count, 0);
        QCOMPARE(field->text(), QStringLiteral("ferryS"));
    }

    void customizationOffersTheRulesItems()
    {
        NVLToolbarCustomizationDialog dialog(m_rules, m_rules.defaultConfiguration());
        // The lists are told apart by their order among the dialog's children: first the items on
        // offer, then the current arrangement.
        const QList<QListWidget*> lists = dialog.findChildren<QListWidget*>();
        QCOMPARE(lists.size(), 2);
        QCOMPARE(lists.at(0)->count(), m_rules.allowedItemIdentifiers().size());
        // Both lists hold four entries, so the counts alone would not tell them apart. Open is the
        // first allowed item, while the arrangement begins with Edge.
        QCOMPARE(lists.at(0)->item(0)->text(), QStringLiteral("OPEN"));
        QCOMPARE(lists.at(1)->count(), m_rules.defaultConfiguration().itemIdentifiers.size());
        // A dialog nobody has touched gives back the arrangement it was opened with.
        QCOMPARE(dialog.configuration(), m_rules.defaultConfiguration());
    }
};

// Creates the application object that widgets need and runs the slots in order of declaration on a
// single ToolbarTest.
QTEST_MAIN(ToolbarTest)
#include "tst_toolbar.moc"
