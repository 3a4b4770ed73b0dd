#include "widgets/NVLPreferencesViewController.h"

#include "appcore/HelpBook.h"
#include "widgets/Alert.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPointer>
#include <QPushButton>

NVLPreferencesViewController::NVLPreferencesViewController(QWidget* parent) : QWidget(parent)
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
    QPointer<NVLPreferencesViewController> pane = this;
    return Alert::show(alert, window(), [pane](const UserInteraction::AlertAnswer& answer) {
        if (answer.button == 0 && pane) {
            pane->resetToDefaultValues();
        }
    });
}

bool NVLPreferencesViewController::showHelp()
{
    return HelpBook::openAnchor(helpAnchor());
}

QHBoxLayout* NVLPreferencesViewController::makeButtonRow()
{
    auto* row = new QHBoxLayout;
    auto* help = new QPushButton(tr("Help"), this);
    help->setObjectName(QStringLiteral("helpButton"));
    help->setIcon(QIcon::fromTheme(QStringLiteral("help-browser")));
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
