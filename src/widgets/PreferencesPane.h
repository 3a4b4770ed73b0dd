#pragma once

#include <QIcon>
#include <QString>

class QWidget;

// One pane of the preferences window: its toolbar entry and its view, made on first use.
class PreferencesPane {
public:
    virtual ~PreferencesPane() = default;

    // Stable across launches; the window keeps the last pane shown under it.
    virtual QString identifier() const = 0;
    virtual QString title() const = 0;
    virtual QIcon icon() const = 0;
    // Owned by the pane; the window shows it and never deletes it.
    virtual QWidget* view() = 0;
};
