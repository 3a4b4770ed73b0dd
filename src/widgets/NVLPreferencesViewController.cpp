/*
 * Builds the shared parts of a preferences pane and keeps each switch or pop-up in step with one
 * key of the user defaults. A user's action writes the key, and an observer brings changes of the
 * key back to the control; signal blockers and comparisons keep the two directions from triggering
 * each other. The button row leads to showHelp and to reset, which asks first and then calls the
 * pane's own resetToDefaultValues.
 */
#include "widgets/NVLPreferencesViewController.h"

#include "appcore/HelpBook.h"
#include "platform/foundation/UserDefaults.h"
#include "widgets/Alert.h"
#include "widgets/NVLIcons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QPointer>
#include <QPushButton>

NVLPreferencesViewController::NVLPreferencesViewController(nvl::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_defaults(defaults)
{
}

QMessageBox* NVLPreferencesViewController::reset()
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("resetPreferencesAlert");
    alert.style = UserInteraction::AlertStyle::Warning;
    alert.message = tr("Are you sure you want to revert these settings to their default values?");
    alert.informativeText = tr("All changes will be lost.");
    alert.buttons = {{tr("Reset"), UserInteraction::ButtonRole::Destructive},
                     {tr("Cancel"), UserInteraction::ButtonRole::Cancel}};
    // The answer comes through a callback, by which time the pane may be gone; the QPointer is
    // then null and nothing is reset.
    QPointer<NVLPreferencesViewController> pane = this;
    return Alert::show(alert, window(), [pane](const UserInteraction::AlertAnswer& answer) {
        // Button 0 is Reset, the first entry of alert.buttons, so this number must follow any
        // reordering there.
        if (answer.button == 0 && pane) {
            pane->resetToDefaultValues();
        }
    });
}

bool NVLPreferencesViewController::showHelp()
{
    return HelpBook::openAnchor(helpAnchor());
}

// The buttons belong to the pane already, but the row has no parent: the caller must add it to a
// layout, which then owns it.
QHBoxLayout* NVLPreferencesViewController::makeButtonRow()
{
    auto* row = new QHBoxLayout;
    auto* help = new QPushButton(tr("Help"), this);
    help->setObjectName(QStringLiteral("helpButton"));
    help->setIcon(NVLIcons::icon(QStringLiteral("help-browser")));
    help->setToolTip(tr("Open the help page of these settings"));
    connect(help, &QPushButton::clicked, this, [this] { showHelp(); });
    auto* restore = new QPushButton(tr("Restore Defaults…"), this);
    restore->setObjectName(QStringLiteral("restoreDefaultsButton"));
    connect(restore, &QPushButton::clicked, this, [this] { reset(); });
    row->addWidget(help);
    row->addStretch(1);
    row->addWidget(restore);
    return row;
}

QCheckBox* NVLPreferencesViewController::makeCheckBox(const QString& title, const QString& key)
{
    // The lambda below captures the defaults object by reference, so that object must outlive the
    // control.
    nvl::UserDefaults& defaults = m_defaults;
    auto* box = new QCheckBox(title, this);
    box->setObjectName(key);
    box->setChecked(defaults.boolForKey(key));
    connect(box, &QCheckBox::toggled, this, [key, &defaults](bool on) {
        if (defaults.boolForKey(key) != on) {
            defaults.setValue(key, on);
        }
    });
    // The observer holds a plain pointer to the box. The tokens are members of the pane, so they
    // are destroyed before QWidget deletes its child controls.
    keepObservation(defaults.observe(key, [box](const QVariant& value) {
        // Without the blocker, setChecked would emit toggled and start a write in answer to the
        // change just received.
        const QSignalBlocker blocker(box);
        box->setChecked(value.toBool());
    }));
    return box;
}

QComboBox* NVLPreferencesViewController::makePopUp(const QString& key,
                                                   const QList<std::pair<QString, QVariant>>& choices)
{
    nvl::UserDefaults& defaults = m_defaults;
    auto* popUp = new QComboBox(this);
    popUp->setObjectName(key);
    for (const auto& [title, value] : choices) {
        popUp->addItem(title, value);
    }
    // Settings files keep numbers as text: values are compared as text.
    const auto show = [popUp](const QVariant& value) {
        const QSignalBlocker blocker(popUp);
        // If nothing matches, -1 leaves the pop-up without a selection. A stored text "10" matches
        // an entry whose value is the number 10; among entries with equal text the last one wins.
        int index = -1;
        for (int i = 0; i < popUp->count(); ++i) {
            if (popUp->itemData(i).toString() == value.toString()) {
                index = i;
            }
        }
        popUp->setCurrentIndex(index);
    };
    // Filling an empty combo box selects its first entry, so the stored value is shown only after
    // all entries are in.
    show(defaults.value(key));
    // activated comes only from the user's choice, not from setCurrentIndex, but also when the
    // same entry is picked again; the comparison then skips the write.
    connect(popUp, &QComboBox::activated, this, [popUp, key, &defaults](int index) {
        const QVariant value = popUp->itemData(index);
        if (defaults.value(key).toString() != value.toString()) {
            defaults.setValue(key, value);
        }
    });
    keepObservation(defaults.observe(key, show));
    return popUp;
}
