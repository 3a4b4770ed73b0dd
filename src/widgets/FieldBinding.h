#pragma once

#include "platform/store/ObservationHandle.h"

#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QString>

class NVLLibraryObject;
class QLabel;
class QWidget;

namespace nvl {
class ManagedObject;
}

// A widget bound to a library object's key path: it shows the value (read through observation,
// so every change of the model shows at once) and writes what the person enters through the
// undoable setValue, one undo step per edit. A value transformer registered by name stands between
// the two (forward to show, reverse to write); an error label shows the model's validation error
// for the key. The widget's user property is the value (a line edit's text, written when editing
// finishes; a check box's state; a spin box's value). Owned by the widget.
class FieldBinding final : public QObject {
    Q_OBJECT

public:
    struct Options {
        // A transformer's registered name (NVLValueTransformers); none shows the value as it is.
        QString valueTransformerName;
        // The undo step's name; the key path when empty.
        QString actionName;
        // Shows the error the object's validation recorded for the key, and hides when there is none.
        QLabel* errorLabel = nullptr;
    };

    FieldBinding(QWidget* widget, NVLLibraryObject* object, const QString& keyPath, const Options& options);
    FieldBinding(QWidget* widget, NVLLibraryObject* object, const QString& keyPath);

    // The value shown, as the model has it (after the forward transformation).
    QVariant displayedModelValue() const;

    enum class Condition { AsItIs, Negated, IsNil };
    // The widget is visible (enabled) while the value at the key path holds the condition; the
    // binding lives as long as the widget.
    static void bindVisibility(QWidget* widget, nvl::ManagedObject* object, const QString& keyPath,
                               Condition condition);
    static void bindEnabled(QWidget* widget, nvl::ManagedObject* object, const QString& keyPath, Condition condition);
    // Whether a value holds the condition: as it is, a value is true when it is a true boolean, a
    // number other than zero or a non-empty text or list; nil is no value, no object, an empty text
    // or address, or no date.
    static bool holds(const QVariant& value, Condition condition);

private Q_SLOTS:
    void widgetDidChange();

private:
    void showModelValue();
    void showError();

    QPointer<QWidget> m_widget;
    NVLLibraryObject* m_object;
    QString m_keyPath;
    Options m_options;
    QMetaProperty m_property;
    nvl::ObservationHandle m_valueObservation;
    nvl::ObservationHandle m_errorObservation;
    bool m_showing = false;
};
