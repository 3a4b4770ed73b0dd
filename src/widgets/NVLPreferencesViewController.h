#pragma once

#include "platform/foundation/ObserverToken.h"
#include "widgets/PreferencesPane.h"

#include <QVariant>
#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QMessageBox;

namespace nvl {
class UserDefaults;
} // namespace nvl

// The base of every preferences pane: the pane is its own view, named by its toolbar identifier,
// with a help anchor of our help pages and a reset that puts the pane's settings back to their
// registered values after a question. The row of Help and Restore Defaults buttons is the base's;
// each pane places it under its controls.
class NVLPreferencesViewController : public QWidget, public PreferencesPane {
    Q_OBJECT

public:
    // defaults: where the pane's switches and pop-ups read and write their keys.
    explicit NVLPreferencesViewController(nvl::UserDefaults& defaults, QWidget* parent = nullptr);

    virtual QString toolbarIdentifier() const = 0;
    virtual QString helpAnchor() const = 0;
    // Removes the pane's own defaults keys so that the registered values apply again. Nothing in
    // the base.
    virtual void resetToDefaultValues() {}
    // Whether the pane may be left: a pane with an edit it cannot take yet answers false (after
    // saying why), and the window stays on it.
    virtual bool commitEditing() { return true; }

    QString identifier() const override { return toolbarIdentifier(); }
    QIcon icon() const override { return {}; }
    QWidget* view() override { return this; }

    // Asks "Are you sure you want to revert these settings to their default values?" over the
    // pane's window (Reset, Cancel) and resets on Reset. The question is returned for tests.
    QMessageBox* reset();
    // Opens the help page of helpAnchor; false when there is none.
    bool showHelp();

protected:
    nvl::UserDefaults& defaults() const { return m_defaults; }
    // Help at the left, Restore Defaults… at the right.
    QHBoxLayout* makeButtonRow();
    // A switch and a pop-up bound to their user default both ways, named after the key. The
    // pop-up stores the chosen entry's value; a stored value no entry has selects none.
    QCheckBox* makeCheckBox(const QString& title, const QString& key);
    QComboBox* makePopUp(const QString& key, const QList<std::pair<QString, QVariant>>& choices);
    // Kept while the pane lives.
    void keepObservation(nvl::ObserverToken token) { m_observations.push_back(std::move(token)); }

private:
    nvl::UserDefaults& m_defaults;
    std::vector<nvl::ObserverToken> m_observations;
};
