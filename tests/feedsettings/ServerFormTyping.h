#pragma once

#include "feedsettings/servers/NVLServerViewController.h"

#include <QLineEdit>
#include <QTest>

// Types into the field of the server view's current form with that object name, as a person does:
// focus, select all, the keys, Return.
inline bool typeIntoServerForm(NVLServerViewController& view, const QString& name, const QString& text)
{
    auto* field = view.detailsController()->findChild<QLineEdit*>(name);
    if (!field) {
        qWarning("No field %s in the server form", qPrintable(name));
        return false;
    }
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    return true;
}
