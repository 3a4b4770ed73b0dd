/*
 * Catches the show event of menus across the application and rewrites their entries' texts at that
 * moment. A filter on the application hands the menu to the same routine callers can run directly,
 * so entries added since the last showing are covered too.
 */
#include "widgets/MenuLetters.h"

#include "text/MenuTitles.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QWidgetAction>

namespace MenuLetters {

namespace {

class MenuShowFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* menu = qobject_cast<QMenu*>(watched)) {
                apply(menu);
            }
        }
        // The event is only observed: answering true would keep it from the menu, and from other
        // objects shown.
        return false;
    }
};

} // namespace

void install(QApplication* application)
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        application->installEventFilter(new MenuShowFilter(application));
    }
}

void apply(QMenu* menu)
{
    QList<QAction*> entries;
    QStringList titles;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible() || qobject_cast<QWidgetAction*>(action) ||
            action->text().isEmpty()) {
            continue;
        }
        entries.append(action);
        titles.append(action->text());
    }
    // Read back by position, so the answer must keep order and length: with a separator as second
    // action, the third action is index 1 in both lists.
    const QStringList lettered = MenuTitles::withLetters(titles);
    for (qsizetype index = 0; index < entries.size(); ++index) {
        if (lettered.at(index) != titles.at(index)) {
            entries.at(index)->setText(lettered.at(index));
        }
    }
}

} // namespace MenuLetters
