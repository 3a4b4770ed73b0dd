/*
 * Drives the application by the words on its widgets: it finds what shows a text, checks that a
 * person could reach it, and sends mouse and key events through QTest. Labels and wanted texts are
 * put into one plain form, candidates are gathered from the windows open to search, and the widget
 * finder polls until exactly one is left. Failing steps leave their reason in one shared text,
 * which later steps clear or overwrite, so it must be read at once. A click may run a modal loop
 * and return late; whatever answers the window it opens is therefore a timer, created before the
 * click and kept alive by the caller.
 */
#include "RoadFinder.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace {

// Shared by all finders and steps. A finder that returns null leaves its reason here, and click()
// passes that reason on when it is handed the null.
QString failureText;

// What a person reads: mnemonics gone ("&&" stays one "&"), rich text as plain text, no trailing
// colon, no "[*]" mark of a window title.
QString readable(const QString& text)
{
    QString plain = Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    QString result;
    result.reserve(plain.size());
    // Takes mnemonics out in one pass. "Save && &Close:" becomes "Save & Close:", the pair giving
    // one "&" and the single one vanishing, and the colon goes further down. Titles and wanted
    // texts both come through here, so a test may write a label with or without these marks.
    for (qsizetype index = 0; index < plain.size(); ++index) {
        if (plain.at(index) == u'&') {
            if (index + 1 < plain.size() && plain.at(index + 1) == u'&') {
                result.append(u'&');
                ++index;
            }
            continue;
        }
        result.append(plain.at(index));
    }
    result.replace(QStringLiteral("[*]"), QString());
    // Line breaks and runs of blanks become single spaces, so a wrapped label compares equal to
    // one written on a line. This comes before the colon test, since a blank at the end would hide
    // the colon.
    result = result.simplified();
    if (result.endsWith(u':')) {
        result.chop(1);
    }
    return result.trimmed();
}

// The words a widget shows of itself: a button's text, a label's, a group's title, a field's
// placeholder, a window's title.
QStringList shownTexts(const QWidget* widget)
{
    QStringList labels;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        labels.append(button->text());
        // A tool button may show a shortened form of its action's text, so the test can use either
        // wording.
        if (const auto* tool = qobject_cast<const QToolButton*>(widget); tool && tool->defaultAction()) {
            labels.append(tool->defaultAction()->text());
        }
    } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        labels.append(label->text());
    } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        labels.append(group->title());
    } else if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        labels.append(line->placeholderText());
    } else if (const auto* text = qobject_cast<const QTextEdit*>(widget)) {
        labels.append(text->placeholderText());
    } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        labels.append(plain->placeholderText());
    }
    // Not part of the chain above, as a window of any class has a title besides its other words.
    if (widget->isWindow()) {
        labels.append(widget->windowTitle());
    }
    QStringList result;
    for (const QString& text : std::as_const(labels)) {
        const QString shown = readable(text);
        if (!shown.isEmpty() && !result.contains(shown)) {
            result.append(shown);
        }
    }
    return result;
}

// What a widget answers to: the words it shows, then its accessible name.
QStringList ownLabels(const QWidget* widget)
{
    QStringList labels = shownTexts(widget);
    // The accessible name goes last because describe() takes the first entry, which should be
    // words seen on the screen where there are some.
    const QString name = readable(widget->accessibleName());
    if (!name.isEmpty() && !labels.contains(name)) {
        labels.append(name);
    }
    return labels;
}

// The field a form row's label stands beside; a row whose field is a layout names its first
// control.
QWidget* fieldOfItem(QLayoutItem* item)
{
    if (!item) {
        return nullptr;
    }
    if (QWidget* widget = item->widget()) {
        // Focus tells a control from a mere container: a line edit takes it, while a plain widget
        // that holds a line edit and a button does not.
        if (widget->focusPolicy() != Qt::NoFocus) {
            return widget;
        }
        // A row of a field and its buttons: the field, else the row itself.
        for (QWidget* child : widget->findChildren<QWidget*>()) {
            // Visibility is asked relative to the row, so the answer depends on what is hidden
            // inside it and not on whether the window itself is showing.
            if (child->focusPolicy() != Qt::NoFocus && child->isVisibleTo(widget)) {
                return child;
            }
        }
        return widget;
    }
    if (QLayout* layout = item->layout()) {
        for (int index = 0; index < layout->count(); ++index) {
            // A widget without any focusable child comes back as itself, so the focus policy is
            // tested again here. In a layout of a caption and a line edit, the caption is passed
            // over this way and the line edit is returned.
            if (QWidget* widget = fieldOfItem(layout->itemAt(index)); widget && widget->focusPolicy() != Qt::NoFocus) {
                return widget;
            }
        }
    }
    return nullptr;
}

// The widgets of one window (not those of the windows it owns), in the order they were made.
QList<QWidget*> widgetsOf(QWidget* scope)
{
    QList<QWidget*> widgets;
    QWidget* window = scope->window();
    if (scope->isVisible()) {
        widgets.append(scope);
    }
    for (QWidget* child : scope->findChildren<QWidget*>()) {
        // A dialog is a child object of its owner, so findChildren reaches into it too. Comparing
        // the windows keeps its widgets out of the owner's list.
        if (child->isVisible() && child->window() == window) {
            widgets.append(child);
        }
    }
    return widgets;
}

// A synthetic event sent to a widget does not prove that a person could have clicked there. This
// works out from the modal dialog in front whether the widget's window is shut off, so that
// click() and clickItem() can refuse.
bool isBlockedByModal(QWidget* widget)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || widget->window() == modal) {
        return false;
    }
    // A window opened from the modal dialog, such as its own message box, stays usable, so the
    // widget's owners are followed upwards in search of the dialog.
    for (QWidget* parent = widget->window()->parentWidget(); parent; parent = parent->parentWidget()) {
        if (parent->window() == modal) {
            return false;
        }
    }
    if (modal->windowModality() == Qt::ApplicationModal) {
        return true;
    }
    // A window-modal dialog blocks the windows it belongs to.
    for (QWidget* owner = modal->parentWidget(); owner; owner = owner->parentWidget()) {
        if (owner->window() == widget->window()) {
            return true;
        }
    }
    // The dialog is modal to a different window, and this one is free.
    return false;
}

QString describe(const QWidget* widget)
{
    // Null is allowed, as messages often describe a widget that has just gone. One without words
    // is named by its object name.
    const QStringList labels = widget ? ownLabels(widget) : QStringList();
    return QStringLiteral("%1 \"%2\"")
        .arg(widget ? QString::fromLatin1(widget->metaObject()->className()) : QStringLiteral("nothing"),
             labels.value(0, widget ? widget->objectName() : QString()));
}

// Where a click lands: the box of a check box or radio button, else the middle.
QPoint clickPoint(const QWidget* widget)
{
    // The box is taken as a square at the left edge. For a check box 200 wide and 20 high this
    // gives (10, 10); the middle, (100, 10), could lie beyond the end of the text, where the
    // button does not react.
    if (qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget)) {
        return {widget->height() / 2, widget->height() / 2};
    }
    return widget->rect().center();
}

void bringIntoView(QWidget* widget)
{
    // The walk goes on past the first scroll area, because areas can be nested and each has to
    // bring its part into view.
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(parent)) {
            area->ensureWidgetVisible(widget);
        }
    }
}

// A person's click on a window makes it the active one.
void activate(QWidget* widget)
{
    QWidget* window = widget->window();
    if (!window->isActiveWindow()) {
        // The wait lasts a second at most and its result is dropped, so a click is still tried
        // where the activation was not confirmed.
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window, 1000);
    }
}

// Every index the view shows: the rows of a tree only under expanded parents.
void collectIndexes(const QAbstractItemView* view, const QModelIndex& parent, QModelIndexList& indexes)
{
    const QAbstractItemModel* model = view->model();
    const auto* tree = qobject_cast<const QTreeView*>(view);
    for (int row = 0; row < model->rowCount(parent); ++row) {
        for (int column = 0; column < model->columnCount(parent); ++column) {
            indexes.append(model->index(row, column, parent));
        }
        // Child rows hang from the index in column 0, and a tree keeps its expanded state there as
        // well.
        const QModelIndex first = model->index(row, 0, parent);
        if (tree && model->hasChildren(first) && tree->isExpanded(first)) {
            collectIndexes(view, first, indexes);
        }
    }
}

// The text must already have gone through readable(), as only the model's side is converted here.
// Rows are tried from the top, a parent before its children, so the first of several equal entries
// wins; without a match or a model the index is invalid.
QModelIndex indexShowing(const QAbstractItemView* view, const QString& text)
{
    if (!view->model()) {
        return {};
    }
    QModelIndexList indexes;
    collectIndexes(view, view->rootIndex(), indexes);
    for (const QModelIndex& index : std::as_const(indexes)) {
        // An item drawn as a picture can have its words in the accessible role alone.
        if (readable(index.data(Qt::DisplayRole).toString()) == text ||
            readable(index.data(Qt::AccessibleTextRole).toString()) == text) {
            return index;
        }
    }
    return {};
}

// Escape, as a person shuts what popped up (a menu and its submenus, a list) before going on.
void dismissPopups()
{
    // Each Escape goes to the popup in front, so a submenu closes before its parent. The limit of
    // five keeps a popup that ignores the key from holding the test here for good.
    for (int level = 0; level < 5 && QApplication::activePopupWidget(); ++level) {
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    }
}

// Runs `handler` on each window the predicate accepts, once per showing, from whatever event loop
// runs; never twice at once, since a handler may itself wait inside a modal loop.
std::unique_ptr<QObject> answerWindows(std::function<bool(QWidget*)> accepts, std::function<void(QWidget*)> handler,
                                       bool once = false)
{
    // The returned timer owns the connection and with it the predicate, the handler and their
    // shared state. Destroying it ends the answering, so the caller has to hold it for as long as
    // a window may come.
    auto timer = std::make_unique<QTimer>();
    QTimer* ticking = timer.get();
    auto answered = std::make_shared<QList<QPointer<QWidget>>>();
    auto busy = std::make_shared<bool>(false);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [accepts, handler, answered, busy, once, ticking] {
        // A handler that waits lets this same timer tick again; without the flag a second handler
        // could start inside the first.
        if (*busy) {
            return;
        }
        // Windows that closed are forgotten, so a dialog that is hidden and shown once more is
        // answered anew. The guarded pointers turn null on deletion, which keeps a new window at
        // an old address from passing for an answered one.
        answered->removeIf([](const QPointer<QWidget>& window) { return !window || !window->isVisible(); });
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && !answered->contains(window) && accepts(window)) {
                answered->append(window);
                // Counted before the handler runs, and read by waitForAnswer(). A count above zero
                // means that a window was found and its handler begun.
                ticking->setProperty("answers", ticking->property("answers").toInt() + 1);
                // Stopped ahead of the handler, so that another matching window opened by its work
                // is left alone.
                if (once) {
                    ticking->stop();
                }
                *busy = true;
                handler(window);
                *busy = false;
                // The handler may have deleted windows that are still in the list being walked, so
                // the loop ends here; other windows wait for the next tick.
                return;
            }
        }
    });
    timer->start(20);
    return timer;
}

} // namespace

QString RoadFinder::lastFailure()
{
    return failureText;
}

// Returns false so that a step can record its reason and leave in one statement.
bool RoadFinder::fail(const QString& why)
{
    failureText = why;
    return false;
}

QWidget* RoadFinder::frontWindow()
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    // Used when nothing is active. The last visible window in Qt's list is taken, and an open menu
    // is passed over because it is a top-level widget too.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        if ((*it)->isVisible() && !qobject_cast<QMenu*>(*it)) {
            return *it;
        }
    }
    return nullptr;
}

QList<QWidget*> RoadFinder::windowsToSearch(QWidget* scope)
{
    // A given scope is searched even while a modal dialog stands in front of it; whether it may be
    // clicked is decided later. Without a scope the dialog alone is searched, since a person can
    // work nowhere else in that moment.
    if (scope) {
        return {scope};
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return {modal};
    }
    QList<QWidget*> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !qobject_cast<QMenu*>(window)) {
            windows.append(window);
        }
    }
    return windows;
}

QList<QWidget*> RoadFinder::matches(const QString& label, const QList<QWidget*>& windows, const QMetaObject& type)
{
    const QString wanted = readable(label);
    // The words on the screen first; an accessible name only where no widget shows them.
    QList<QWidget*> shown;
    QList<QWidget*> named;
    // One field can be reached several times, as the buddy of a label, by its own words and
    // through a form row. Dropping repeats matters, because findWidget() takes two entries for an
    // ambiguity. The type is tested here and not earlier, so that a label of the wrong type can
    // still lead to its buddy.
    const auto add = [&type](QList<QWidget*>& found, QWidget* widget) {
        if (widget && widget->isVisible() && widget->metaObject()->inherits(&type) && !found.contains(widget)) {
            found.append(widget);
        }
    };
    for (QWidget* scope : windows) {
        const QList<QWidget*> widgets = widgetsOf(scope);
        for (QWidget* widget : widgets) {
            const bool shows = shownTexts(widget).contains(wanted);
            if (!shows && readable(widget->accessibleName()) != wanted) {
                continue;
            }
            QList<QWidget*>& found = shows ? shown : named;
            // A label stands for the field it names.
            if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy() && label->buddy()->isVisible()) {
                add(found, label->buddy());
            }
            add(found, widget);
        }
        // Labels with a buddy were followed above. This covers the other rows, for instance those
        // whose field is a layout, by pairing label and field through their row in the form.
        for (QFormLayout* form : scope->findChildren<QFormLayout*>()) {
            for (int row = 0; row < form->rowCount(); ++row) {
                QLayoutItem* labelItem = form->itemAt(row, QFormLayout::LabelRole);
                QWidget* labelWidget = labelItem ? labelItem->widget() : nullptr;
                auto* label = qobject_cast<QLabel*>(labelWidget);
                // The row's label need not be a QLabel: a check box can stand there, and its words
                // count likewise. A label outside the visible widgets of this window is ignored.
                if (!labelWidget || !widgets.contains(labelWidget) || (label && label->buddy()) ||
                    !shownTexts(labelWidget).contains(wanted)) {
                    continue;
                }
                add(shown, fieldOfItem(form->itemAt(row, QFormLayout::FieldRole)));
            }
        }
    }
    QList<QWidget*> found = shown.isEmpty() ? named : shown;
    // The label beside a field is not what a person means by its words; neither is a plain label,
    // nor the window's own title, where a control in it bears them too.
    const auto isControl = [](const QWidget* widget) {
        return !qobject_cast<const QLabel*>(widget) && !widget->isWindow();
    };
    // For a label "Title" with a line edit as its buddy both are in the list, and the label is
    // dropped so that one remains. Where nothing but labels or windows match they stay, which lets
    // a test wait for a plain text to appear.
    if (std::any_of(found.cbegin(), found.cend(), isControl)) {
        found.removeIf([&isControl](QWidget* widget) { return !isControl(widget); });
    }
    return found;
}

QWidget* RoadFinder::findWidget(const QString& label, QWidget* scope, const QMetaObject& type, int timeout)
{
    QPointer<QWidget> guard(scope);
    QList<QWidget*> found;
    // None and several are both reasons to go on waiting: a window may still be opening, or an old
    // one still closing with the same words in it. An ambiguous label therefore takes the whole
    // timeout before it fails.
    const bool one = QTest::qWaitFor(
        [&] {
            // Events run between two looks and may delete the scope, so the guard is asked before
            // the raw pointer is used.
            if (scope && !guard) {
                return false;
            }
            found = matches(label, windowsToSearch(scope), type);
            return found.size() == 1;
        },
        timeout);
    if (one) {
        failureText.clear();
        return found.constFirst();
    }
    // Comes before the other messages because they describe the scope, which would mean touching a
    // deleted window.
    if (scope && !guard) {
        fail(QStringLiteral("The window to look in for \"%1\" has gone.").arg(label));
        return nullptr;
    }
    if (found.size() > 1) {
        // Each candidate is named with its window, which shows the test what scope or type would
        // tell them apart.
        QStringList names;
        for (const QWidget* widget : std::as_const(found)) {
            names.append(describe(widget) + QStringLiteral(" in ") + describe(widget->window()));
        }
        fail(QStringLiteral("\"%1\" (%2) is ambiguous: %3")
                 .arg(label, QString::fromLatin1(type.className()), names.join(QStringLiteral("; "))));
        return nullptr;
    }
    fail(QStringLiteral("No visible %1 \"%2\" in %3. Visible: %4")
             .arg(QString::fromLatin1(type.className()), label,
                  scope ? describe(scope->window()) : QStringLiteral("any window"),
                  visibleLabels(scope).join(QStringLiteral(" | "))));
    return nullptr;
}

QWidget* RoadFinder::waitForWindow(const QString& title, int timeout)
{
    const QString wanted = readable(title);
    QWidget* window = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            // The first window that fits is taken, so two with the same title are no failure here,
            // unlike with findWidget(). The title is compared without its "[*]" mark, and an
            // accessible name serves a window that has no title.
            for (QWidget* candidate : QApplication::topLevelWidgets()) {
                if (candidate->isVisible() &&
                    (readable(candidate->windowTitle()) == wanted || readable(candidate->accessibleName()) == wanted)) {
                    window = candidate;
                    return true;
                }
            }
            return false;
        },
        timeout);
    if (!shown) {
        QStringList titles;
        for (QWidget* candidate : QApplication::topLevelWidgets()) {
            if (candidate->isVisible()) {
                titles.append(describe(candidate));
            }
        }
        fail(QStringLiteral("No window \"%1\" showed. Visible windows: %2")
                 .arg(title, titles.join(QStringLiteral("; "))));
        return nullptr;
    }
    failureText.clear();
    return window;
}

QWidget* RoadFinder::waitForWindowShowing(const QString& label, int timeout)
{
    // The label has to be unique among all windows searched, since the window is derived from the
    // one widget found.
    QWidget* field = findWidget(label, nullptr, QWidget::staticMetaObject, timeout);
    return field ? field->window() : nullptr;
}

bool RoadFinder::waitUntilClosed(QWidget* window, int timeout)
{
    QPointer<QWidget> guard(window);
    // A window that was deleted and one that was merely hidden both count as closed, whichever way
    // the application disposes of it.
    if (!QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, timeout)) {
        return fail(QStringLiteral("%1 is still open; in front: %2").arg(describe(window), describe(frontWindow())));
    }
    failureText.clear();
    return true;
}

bool RoadFinder::click(QWidget* widget, int timeout)
{
    QPointer<QWidget> guard(widget);
    if (!widget) {
        // Lets a finder's result be passed straight in: for a null widget the finder's own reason
        // is reported, and the general words serve only when there is none.
        return fail(failureText.isEmpty() ? QStringLiteral("Nothing to click.") : failureText);
    }
    // A button is often enabled a moment after the fields are filled, so both states are waited
    // for. The guard covers a widget that is deleted meanwhile.
    if (!QTest::qWaitFor([&] { return guard && guard->isVisible() && guard->isEnabled(); }, timeout)) {
        return fail(QStringLiteral("%1 is %2.")
                        .arg(describe(guard),
                             guard && guard->isVisible() ? QStringLiteral("disabled") : QStringLiteral("not visible")));
    }
    // Asked after the wait, since a dialog may have come up during it. This is not waited out: a
    // dialog in front fails the step at once.
    if (isBlockedByModal(widget)) {
        return fail(QStringLiteral("%1 cannot be clicked while %2 is open.")
                        .arg(describe(widget), describe(QApplication::activeModalWidget())));
    }
    // Scrolling comes first so that the click point lies in the visible part. Both this and the
    // activation must be done before the event is sent.
    bringIntoView(widget);
    activate(widget);
    // If the button opens a dialog with a loop of its own, this call returns when that dialog has
    // closed; an answerer has to exist by then. The widget may be gone afterwards, so nothing
    // below uses it.
    QTest::mouseClick(widget, Qt::LeftButton, {}, clickPoint(widget));
    failureText.clear();
    return true;
}

bool RoadFinder::click(const QString& label, QWidget* scope, int timeout)
{
    // A tab of that name comes first: its bar is no widget of its own label.
    for (QWidget* window : windowsToSearch(scope)) {
        for (QTabBar* bar : window->findChildren<QTabBar*>()) {
            if (!bar->isVisible()) {
                continue;
            }
            for (int index = 0; index < bar->count(); ++index) {
                // A disabled tab does not count, and the search goes on to other tabs and then to
                // widgets. Tabs are looked at once, without waiting, so a tab that shows up later
                // is not found by this loop.
                if (readable(bar->tabText(index)) == readable(label) && bar->isTabEnabled(index)) {
                    activate(bar);
                    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
                    failureText.clear();
                    return true;
                }
            }
        }
    }
    // The timeout applies twice, first to the widget appearing and then to its being enabled, so
    // the step can take up to double the time. A null result goes through to be reported.
    return click(findWidget(label, scope, QWidget::staticMetaObject, timeout), timeout);
}

bool RoadFinder::setChecked(const QString& label, bool checked, QWidget* scope)
{
    // Asking for a button keeps a plain label with the same words from making the name ambiguous.
    auto* button = find<QAbstractButton>(label, scope);
    if (!button) {
        return false;
    }
    if (!button->isCheckable()) {
        return fail(QStringLiteral("%1 cannot be ticked.").arg(describe(button)));
    }
    // A click toggles, so it is sent only when the state differs; asking for the state already
    // there changes nothing.
    if (button->isChecked() != checked && !click(button)) {
        return false;
    }
    QPointer<QAbstractButton> guard(button);
    // The state may follow the click late, for instance after a question has been answered. A
    // button that has gone by then counts as done, since its dialog may have closed with it.
    if (!QTest::qWaitFor([&] { return !guard || guard->isChecked() == checked; }, 2000)) {
        return fail(QStringLiteral("A click did not %1 %2.").arg(checked ? "tick" : "clear", describe(button)));
    }
    return true;
}

bool RoadFinder::type(QWidget* field, const QString& text)
{
    // A row that holds a field and its buttons, named as a whole: its field.
    const auto takesText = [](const QWidget* widget) {
        // A combo box counts only when it is editable, as a fixed list takes no typed text.
        const auto* combo = qobject_cast<const QComboBox*>(widget);
        return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
               qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
               (combo && combo->isEditable());
    };
    // A container is replaced by the first visible child that accepts text. If it has none the
    // container itself is clicked and typed into.
    if (field && !takesText(field)) {
        for (QWidget* child : field->findChildren<QWidget*>()) {
            if (takesText(child) && child->isVisible()) {
                field = child;
                break;
            }
        }
    }
    // The click gives the field the keyboard focus and brings the checks for null, disabled and
    // blocked widgets with it.
    if (!click(field)) {
        return false;
    }
    QPointer<QWidget> guard(field);
    // Everything is selected first, so that the typed text replaces the old one. An empty text
    // types no key at all and would leave the selection standing, hence the Delete.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
        QTest::keyClick(field, Qt::Key_Delete);
    } else {
        QTest::keyClicks(field, text);
    }
    // Typing can set off work that rebuilds the form, and the Tab below must not go to a deleted
    // field.
    if (!guard) {
        return fail(QStringLiteral("The field went away while \"%1\" was typed.").arg(text));
    }
    const auto* combo = qobject_cast<const QComboBox*>(field);
    // Leaving the field makes it finish editing, which is when many forms take over the value.
    // Text edits are left out, because Tab may be a character of the text there.
    if (qobject_cast<QLineEdit*>(field) || qobject_cast<QAbstractSpinBox*>(field) || (combo && combo->isEditable())) {
        QTest::keyClick(field, Qt::Key_Tab);
    }
    failureText.clear();
    return true;
}

bool RoadFinder::type(const QString& label, const QString& text, QWidget* scope)
{
    QWidget* field = findWidget(label, scope, QWidget::staticMetaObject);
    return field && type(field, text);
}

bool RoadFinder::press(QKeySequence keys, QWidget* window)
{
    if (window) {
        activate(window);
    }
    for (int index = 0; index < keys.count(); ++index) {
        // Looked up again for each chord, since the first may move the focus: in "Ctrl+K, Ctrl+C"
        // the second goes to whatever holds it by then. With a window given, the widget that
        // window remembers as focused is used.
        QWidget* target = window ? window->window()->focusWidget() : QApplication::focusWidget();
        if (!target) {
            target = window ? window->window() : frontWindow();
        }
        if (!target) {
            return fail(QStringLiteral("No window to press %1 in.").arg(keys.toString()));
        }
        QTest::keyClick(target, keys[index].key(), keys[index].keyboardModifiers());
    }
    failureText.clear();
    return true;
}

bool RoadFinder::choose(const QString& label, const QString& entry, QWidget* scope)
{
    auto* combo = find<QComboBox>(label, scope);
    if (!combo) {
        return false;
    }
    // Compared exactly and with case, without readable(), so the entry must be written as the box
    // holds it, with any "&" or colon.
    const int row = combo->findText(entry);
    if (row < 0) {
        QStringList entries;
        for (int index = 0; index < combo->count(); ++index) {
            entries.append(combo->itemText(index));
        }
        return fail(QStringLiteral("%1 has no entry \"%2\": %3").arg(describe(combo), entry, entries.join(u'|')));
    }
    // Nothing is clicked and no change is signalled. Because this stands before the test for a
    // disabled box, a disabled one that already shows the entry passes.
    if (combo->currentIndex() == row) {
        return true;
    }
    if (!combo->isEnabled()) {
        return fail(QStringLiteral("%1 is disabled.").arg(describe(combo)));
    }
    bringIntoView(combo);
    activate(combo);
    QPointer<QComboBox> guard(combo);
    // A list a late activation shut, or a click it let pass, is tried again as a person would.
    for (int attempt = 0; attempt < 3 && guard && guard->currentIndex() != row; ++attempt) {
        // An editable box opens from its arrow.
        const QPoint at = combo->isEditable() ? QPoint(combo->width() - combo->height() / 2, combo->height() / 2)
                                              : combo->rect().center();
        QAbstractItemView* view = combo->view();
        // The list may still be open from the attempt before, and a further click on the box could
        // shut it.
        if (!view->isVisible()) {
            QTest::mouseClick(combo, Qt::LeftButton, {}, at);
        }
        if (!QTest::qWaitFor([view] { return view->isVisible(); }, 2000)) {
            continue;
        }
        // The list ignores a release that comes within a double-click time of its opening.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        // The row from findText() counts within the box's root and its model column, so both are
        // needed to reach the same entry in the model.
        const QModelIndex index = combo->model()->index(row, combo->modelColumn(), combo->rootModelIndex());
        view->scrollTo(index);
        const QPoint center = view->visualRect(index).center();
        // The popup follows the pointer to its current entry, so the pointer is put on the entry
        // before the button is pressed.
        QTest::mouseMove(view->viewport(), center);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, center);
        (void)QTest::qWaitFor([&] { return !guard || guard->currentIndex() == row; }, 1000);
    }
    // After three attempts a list that is still open is shut, since it would swallow the clicks of
    // the next step.
    if (guard && guard->currentIndex() != row) {
        if (guard->view()->isVisible()) {
            dismissPopups();
        }
        return fail(QStringLiteral("Clicking \"%1\" in %2 did not choose it.").arg(entry, describe(combo)));
    }
    failureText.clear();
    return true;
}

QMenu* RoadFinder::waitForPopup(const QMenu* besides, int timeout)
{
    QMenu* menu = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            // While a submenu is opening its parent is still the active popup; passing the parent
            // as `besides` keeps it from being returned as the new one.
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu != besides && menu->isVisible();
        },
        timeout);
    // Tested again because after a timeout the pointer may hold the last popup seen, which did not
    // qualify. Null comes back without a reason recorded, so the caller has to give one.
    return menu && menu != besides && menu->isVisible() ? menu : nullptr;
}

bool RoadFinder::clickMenuEntry(QMenu* menu, const QString& entry)
{
    QStringList entries;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible()) {
            continue;
        }
        // Collected up to the match, so a failure can list what the menu offered. Separators and
        // hidden entries are left out, as a person does not see them.
        entries.append(readable(action->text()));
        if (readable(action->text()) != readable(entry)) {
            continue;
        }
        if (!action->isEnabled()) {
            // A menu left open would catch the events of later steps, so it is shut on failure
            // too.
            dismissPopups();
            return fail(QStringLiteral("The menu entry \"%1\" is disabled.").arg(entry));
        }
        const QPoint center = menu->actionGeometry(action).center();
        QTest::mouseMove(menu, center);
        // For an entry with a submenu this click opens it; for others it runs the action, which
        // may close the window that owns the menu. Neither menu nor action is used after it.
        QTest::mouseClick(menu, Qt::LeftButton, {}, center);
        return true;
    }
    dismissPopups();
    return fail(QStringLiteral("The menu has no entry \"%1\": %2").arg(entry, entries.join(QStringLiteral(" | "))));
}

bool RoadFinder::chooseMenu(const QStringList& path, QWidget* window)
{
    if (!window) {
        window = frontWindow();
    }
    QMenuBar* bar = window ? window->findChild<QMenuBar*>() : nullptr;
    if (!bar || path.isEmpty()) {
        return fail(QStringLiteral("%1 has no menu bar.").arg(describe(window)));
    }
    QAction* title = nullptr;
    QStringList titles;
    for (QAction* action : bar->actions()) {
        titles.append(readable(action->text()));
        if (readable(action->text()) == readable(path.first()) && action->isVisible()) {
            title = action;
        }
    }
    // The bar's titles come into the message, which helps where a menu is named differently in
    // this window.
    if (!title || !title->menu()) {
        return fail(QStringLiteral("No menu \"%1\" in %2: %3").arg(path.first(), describe(window), titles.join(u'|')));
    }
    activate(bar);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
    QMenu* menu = title->menu();
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000)) {
        return fail(QStringLiteral("The menu \"%1\" did not open.").arg(path.first()));
    }
    // The first element was the bar's title, so the steps begin at 1. With {"Item", "New Item"}
    // step 1 is the last and its click ends the walk; a third element makes step 1 open a submenu,
    // in which step 2 is clicked.
    for (qsizetype step = 1; step < path.size(); ++step) {
        QAction* entry = nullptr;
        for (QAction* action : menu->actions()) {
            if (readable(action->text()) == readable(path.at(step))) {
                entry = action;
            }
        }
        // Worked out before the click, because the action may delete the menu and its entries. The
        // guarded pointer is taken now for the same reason.
        const bool opensSubmenu = entry && entry->menu() && step + 1 < path.size();
        QPointer<QMenu> current(menu);
        if (!clickMenuEntry(menu, path.at(step))) {
            return false;
        }
        if (!opensSubmenu) {
            // The entry ran; it may have opened a window that a handler answered meanwhile.
            if (current && current->isVisible()) {
                dismissPopups();
            }
            failureText.clear();
            return true;
        }
        menu = entry->menu();
        if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000)) {
            return fail(QStringLiteral("The submenu \"%1\" did not open.").arg(path.at(step)));
        }
    }
    // Reached when the path holds just the bar's title, as the last step of a longer one returns
    // inside the loop.
    return fail(QStringLiteral("The menu path %1 ends in a submenu.").arg(path.join(QStringLiteral(" ▸ "))));
}

bool RoadFinder::chooseFromPopup(QWidget* opener, const QStringList& path, bool rightClick, QPoint position)
{
    if (!opener || path.isEmpty()) {
        return fail(failureText.isEmpty() ? QStringLiteral("Nothing to open a menu from.") : failureText);
    }
    // The walk runs from a timer, since the menu may run its own loop inside the click.
    auto walked = std::make_shared<std::optional<bool>>();
    // Together these carry the walk between ticks: `walked` stays empty until the outcome is
    // known, `step` is the next element of the path, and `previous` is the menu dealt with last.
    auto step = std::make_shared<qsizetype>(0);
    auto previous = std::make_shared<QPointer<QMenu>>();
    QTimer walker;
    QObject::connect(&walker, &QTimer::timeout, &walker, [&, walked, step, previous] {
        if (walked->has_value()) {
            return;
        }
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Until the submenu has opened, the popup in front is still the one already clicked, so
        // the tick does nothing.
        if (!menu || !menu->isVisible() || menu == *previous) {
            return;
        }
        // Only once per menu: the entry's own work may run its own loops from here.
        *previous = menu;
        const bool last = *step + 1 == path.size();
        // The step advances before the click, so that the count is right even if the click runs
        // events.
        const QString entry = path.at((*step)++);
        // Stopped while the entry is clicked, so that popups opened by the entry's work are not
        // taken for the next menu of the path. It is started again only if elements are left.
        walker.stop();
        const bool clicked = clickMenuEntry(menu, entry);
        if (!clicked || last) {
            *walked = clicked;
        } else {
            walker.start();
        }
    });
    // Running before the opener is clicked, since that click may not return until the menu has
    // been dealt with.
    walker.start(20);
    bringIntoView(opener);
    activate(opener);
    const QPoint at = position.isNull() ? opener->rect().center() : position;
    QPointer<QWidget> guard(opener);
    // A menu that a window's late activation shut again at once is opened again, as a person would.
    for (int attempt = 0; attempt < 3 && guard && !previous->data(); ++attempt) {
        // The pauses are 0, 200 and 400 milliseconds, so the first attempt goes ahead at once and
        // later ones give the window time to settle.
        QTest::qWait(attempt * 200);
        QTest::mouseClick(opener, rightClick ? Qt::RightButton : Qt::LeftButton, {}, at);
        (void)QTest::qWaitFor([&] { return previous->data() != nullptr; }, 300);
    }
    // Kept aside because steps run by a handler during the wait below may clear the shared text.
    const QString reason = failureText;
    if (!QTest::qWaitFor([walked] { return walked->has_value(); }, DefaultTimeout)) {
        // The walker stops before the popups are shut, so that it does not start on one of them.
        walker.stop();
        dismissPopups();
        return fail(QStringLiteral("No menu opened from %1 for %2.").arg(describe(opener), path.join(u'/')));
    }
    walker.stop();
    if (!walked->value()) {
        return fail(failureText.isEmpty() ? reason : failureText);
    }
    failureText.clear();
    return true;
}

QAbstractItemView* RoadFinder::findItemView(const QString& text, QWidget* scope, int timeout)
{
    QAbstractItemView* found = nullptr;
    const QString wanted = readable(text);
    const bool shown = QTest::qWaitFor(
        [&] {
            // List entries are no widgets, so findWidget() cannot see them; the models of the
            // visible views are searched instead. The first view with the entry is taken, and an
            // entry under a collapsed parent does not count.
            for (QWidget* window : windowsToSearch(scope)) {
                for (QWidget* widget : widgetsOf(window)) {
                    auto* view = qobject_cast<QAbstractItemView*>(widget);
                    if (view && indexShowing(view, wanted).isValid()) {
                        found = view;
                        return true;
                    }
                }
            }
            return false;
        },
        timeout);
    if (!shown) {
        fail(QStringLiteral("No list shows \"%1\". Visible: %2")
                 .arg(text, visibleLabels(scope).join(QStringLiteral(" | "))));
        return nullptr;
    }
    failureText.clear();
    return found;
}

bool RoadFinder::clickItem(const QString& text, QWidget* scope, int clicks)
{
    QAbstractItemView* view = findItemView(text, scope);
    if (!view) {
        return false;
    }
    // Looked up afresh, because the search hands back the view alone and an index should not be
    // kept while events run.
    const QModelIndex index = indexShowing(view, readable(text));
    if (isBlockedByModal(view)) {
        return fail(QStringLiteral("The list cannot be clicked while %1 is open.")
                        .arg(describe(QApplication::activeModalWidget())));
    }
    activate(view);
    // The rectangle below depends on the scroll position, so scrolling has to come first. It is
    // measured in the viewport, which is why the clicks go there and not to the view.
    view->scrollTo(index);
    const QPoint center = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, center);
    // QTest's double click is the second click of a pair: on its own the view sees no first press.
    if (clicks == 2) {
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, center);
    }
    failureText.clear();
    return true;
}

bool RoadFinder::typeInCell(QAbstractItemView* view, int row, int column, const QString& text)
{
    if (!view || !view->model()) {
        return fail(QStringLiteral("No table to type in."));
    }
    // Counted from the view's root, so row 0 is the first row shown at the top level. A row or
    // column out of range gives an invalid index.
    const QModelIndex index = view->model()->index(row, column, view->rootIndex());
    if (!index.isValid()) {
        return fail(QStringLiteral("The table has no cell at row %1, column %2.").arg(row).arg(column));
    }
    activate(view);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    // The place is measured again, as the first click may have made the view scroll.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    QWidget* editor = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                editor = QApplication::focusWidget();
                // An open editor is a child of the viewport that has the focus. The view itself,
                // or a field elsewhere in the window, does not pass.
                return editor && editor != view && view->viewport()->isAncestorOf(editor);
            },
            2000)) {
        return fail(QStringLiteral("A double click on the cell opened no editor."));
    }
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
    // Return hands the text to the model and closes the editor, which may then be deleted; it is
    // not used again.
    QTest::keyClick(editor, Qt::Key_Return);
    failureText.clear();
    return true;
}

QMessageBox* RoadFinder::waitForMessageBox(const QString& containing, QWidget* scope, int timeout)
{
    QMessageBox* box = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* candidate = qobject_cast<QMessageBox*>(window);
                if (!candidate || !candidate->isVisible()) {
                    continue;
                }
                // With a scope, the box must belong to some widget of the same window. One without
                // a parent is passed over then, since nothing ties it to that window.
                if (scope && (!candidate->parentWidget() || candidate->parentWidget()->window() != scope->window())) {
                    continue;
                }
                // An empty text accepts any box. Otherwise the raw text is searched, with case and
                // with its markup, so a phrase broken by a tag is not found.
                if (containing.isEmpty() || candidate->text().contains(containing) ||
                    candidate->informativeText().contains(containing)) {
                    box = candidate;
                    return true;
                }
            }
            return false;
        },
        timeout);
    if (!shown) {
        fail(QStringLiteral("No message box %1showed.")
                 .arg(containing.isEmpty() ? QString() : QStringLiteral("saying \"%1\" ").arg(containing)));
        return nullptr;
    }
    failureText.clear();
    return box;
}

bool RoadFinder::answerMessageBox(const QString& buttonText, const QString& containing, QWidget* scope)
{
    QMessageBox* box = waitForMessageBox(containing, scope);
    if (!box) {
        return false;
    }
    QStringList titles;
    for (QAbstractButton* button : box->buttons()) {
        titles.append(readable(button->text()));
        // Both sides are converted, so "Save" finds a button labelled "&Save".
        if (readable(button->text()) == readable(buttonText)) {
            // Goes through click(), so a button that is still disabled is waited for and a box
            // behind another dialog is refused.
            return click(button);
        }
    }
    return fail(QStringLiteral("The message box \"%1\" has no button \"%2\": %3")
                    .arg(box->text(), buttonText, titles.join(u'|')));
}

std::unique_ptr<QObject> RoadFinder::whenShown(const QString& title, std::function<void(QWidget*)> handler)
{
    const QString wanted = readable(title);
    // Goes on answering while the returned object lives: each matching window gets the handler,
    // and again after it was hidden and shown anew. Create it before the step that opens the
    // window.
    return answerWindows(
        [wanted](QWidget* window) {
            return readable(window->windowTitle()) == wanted || readable(window->accessibleName()) == wanted;
        },
        std::move(handler));
}

std::unique_ptr<QObject> RoadFinder::answerFileDialog(const QString& path)
{
    return answerWindows([](QWidget* window) { return qobject_cast<QFileDialog*>(window) != nullptr; },
                         [path](QWidget* dialog) {
                             // A folder dialog names its field "Directory".
                             auto* field = find<QLineEdit>(QStringLiteral("File name"), dialog, 0);
                             // The first name was looked for once with no waiting, so that a
                             // folder dialog does not lose time; the second may take the usual
                             // timeout.
                             if (!field) {
                                 field = find<QLineEdit>(QStringLiteral("Directory"), dialog);
                             }
                             if (!field) {
                                 // This runs from a timer, where no caller could receive a false,
                                 // so the reason goes to the test's output.
                                 qWarning("%s", qPrintable(lastFailure()));
                                 return;
                             }
                             // The dialog may still clear its field as its folder loads; a person
                             // who sees the path gone types it again.
                             QPointer<QWidget> open(dialog);
                             // Each wait below can end with the dialog gone, hence the guard is
                             // asked before every further attempt.
                             for (int attempt = 0; attempt < 5 && open && open->isVisible(); ++attempt) {
                                 click(field);
                                 QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
                                 QTest::keyClicks(field, path);
                                 QTest::qWait(100);
                                 // A field that was cleared, or changed by a completion, does not
                                 // hold the exact path, and the attempt starts over before Return
                                 // could open something else.
                                 if (!open || field->text() != path) {
                                     continue;
                                 }
                                 // The completion list goes first, so that Return opens the file.
                                 if (QWidget* popup = QApplication::activePopupWidget()) {
                                     QTest::keyClick(popup, Qt::Key_Escape);
                                 }
                                 QTest::keyClick(field, Qt::Key_Return);
                                 (void)QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 500);
                                 // A folder typed into a folder dialog opens it; its Choose button takes it.
                                 auto* files = qobject_cast<QFileDialog*>(open.data());
                                 // Still open, but now showing the folder itself: Return on
                                 // "/tmp/site" has entered that folder and not accepted it. The
                                 // accepting button then takes the folder shown.
                                 if (files && files->isVisible() && files->directory() == QDir(path)) {
                                     for (QAbstractButton* button : files->findChild<QDialogButtonBox*>()->buttons()) {
                                         if (files->findChild<QDialogButtonBox*>()->buttonRole(button) ==
                                             QDialogButtonBox::AcceptRole) {
                                             RoadFinder::click(button);
                                         }
                                     }
                                     (void)QTest::qWaitFor([&] { return !open || !open->isVisible(); }, 500);
                                 }
                             }
                             // The dialog is left open after the last attempt, and the warning
                             // names the path that was not taken.
                             if (open && open->isVisible()) {
                                 qWarning("The file dialog did not take %s", qPrintable(path));
                             }
                         },
                         true);
}

bool RoadFinder::waitForAnswer(const std::unique_ptr<QObject>& answerer, int timeout)
{
    QObject* watched = answerer.get();
    // Reads the count kept by answerWindows(). It is not reset, so an answer given before this
    // call satisfies it at once, while a null answerer fails without waiting.
    if (!watched || !QTest::qWaitFor([watched] { return watched->property("answers").toInt() > 0; }, timeout)) {
        return fail(QStringLiteral("Nothing to answer showed. In front: %1").arg(describe(frontWindow())));
    }
    failureText.clear();
    return true;
}

QStringList RoadFinder::visibleLabels(QWidget* scope)
{
    QStringList labels;
    // Follows the same choice of windows as the finders, so a failure message lists what the
    // search could have found, a modal dialog hiding the rest.
    for (QWidget* window : windowsToSearch(scope)) {
        for (QWidget* widget : widgetsOf(window)) {
            const QStringList own = ownLabels(widget);
            // Containers without words are left out, as they would fill the message without
            // helping to name anything.
            if (!own.isEmpty()) {
                labels.append(QStringLiteral("%1 \"%2\"")
                                  .arg(QString::fromLatin1(widget->metaObject()->className()),
                                       own.join(QStringLiteral("\" / \""))));
            }
        }
    }
    return labels;
}
