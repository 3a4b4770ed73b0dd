#pragma once

#include "platform/store/ObservationHandle.h"

#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class FieldStateBinding;
class NVLLibraryObject;
class QComboBox;
class QLabel;
class QWidget;

namespace nvl {
class ManagedObject;
}

// A widget bound to a library object's key path: it shows the value (read through observation,
// so every change of the model shows at once, also when an object on the path is replaced) and
// writes what the person enters through the undoable setValue of the object that holds the last
// key, one undo step per edit, so an undo lands in the object the edit was made in. A value
// transformer registered by name stands between the two (forward to show, reverse to write); an
// error label shows the model's validation error for the key. The widget's user property is the
// value (a line edit's text, written when editing finishes, or on every keystroke when asked; a
// check box's state; a spin box's value). A pop-up (QComboBox) filled in code stands for the
// stored value with each item's data: choosing an item writes that value (an item without data
// writes none), and a stored value that no item holds selects the first item.
// The bound object can be replaced (setObject) without rebuilding the widget. Owned by the widget.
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
        // Immediate validation: runs on the value about to be written (after the reverse
        // transformation) and may clean it in place; an answered message refuses the value, which
        // is then shown in the error label (the model keeps its value, the field the typed text).
        std::function<std::optional<QString>(QVariant& value)> validate;
        // A line edit writes on every keystroke (still one undo step for the whole edit).
        bool continuous = false;
    };

    FieldBinding(QWidget* widget, NVLLibraryObject* object, const QString& keyPath, const Options& options);
    FieldBinding(QWidget* widget, NVLLibraryObject* object, const QString& keyPath);

    NVLLibraryObject* object() const { return m_object; }
    const QString& keyPath() const { return m_keyPath; }
    // Binds the same key path of another object (none shows the empty state). Text typed and not
    // yet committed goes to the old object first, or is dropped when its validation refuses it.
    void setObject(NVLLibraryObject* object);
    // Writes what the field holds and the model does not have yet; false when the validation
    // refused it (the message shows in the error label).
    bool commitPendingEdit();
    // Whether the widget holds an edit not written yet.
    bool hasPendingEdit() const;
    // The message of the last refusal by the immediate validation; empty when none.
    const QString& validationMessage() const { return m_validationMessage; }

    // The value shown, as the model has it (after the forward transformation).
    QVariant displayedModelValue() const;

    enum class Condition { AsItIs, Negated, IsNil };
    // The widget is visible (enabled) while the value at the key path holds the condition; the
    // binding lives as long as the widget.
    static FieldStateBinding* bindVisibility(QWidget* widget, nvl::ManagedObject* object, const QString& keyPath,
                                             Condition condition);
    static FieldStateBinding* bindEnabled(QWidget* widget, nvl::ManagedObject* object, const QString& keyPath,
                                          Condition condition);
    // Whether a value holds the condition: as it is, a value is true when it is a true boolean, a
    // number other than zero or a non-empty text or list; nil is no value, no object, an empty text
    // or address, or no date.
    static bool holds(const QVariant& value, Condition condition);

private Q_SLOTS:
    void widgetDidChange();
    void widgetDidEdit();

private:
    void observe();
    void showModelValue();
    void showError();
    QVariant widgetValue() const;
    void writeValue(QVariant value, bool registerUndo);
    // The name of the undo step of a write: the option's, or the key path.
    QString actionName() const;

    QPointer<QWidget> m_widget;
    QComboBox* m_popUp = nullptr;
    NVLLibraryObject* m_object;
    QString m_keyPath;
    Options m_options;
    QMetaProperty m_property;
    nvl::ObservationHandle m_valueObservation;
    nvl::ObservationHandle m_errorObservation;
    bool m_showing = false;
    // A continuous edit in progress: the model's value when it began.
    std::optional<QVariant> m_editOriginal;
    QString m_validationMessage;
};

// Follows the value at a key path into a state of a widget (visible, enabled, a text); the object
// can be replaced without rebuilding. A child of the widget.
class FieldStateBinding final : public QObject {
    Q_OBJECT

public:
    using Apply = std::function<void(QWidget*, const QVariant&)>;
    FieldStateBinding(QWidget* widget, nvl::ManagedObject* object, const QString& keyPath, Apply apply);

    void setObject(nvl::ManagedObject* object);
    nvl::ManagedObject* object() const { return m_object; }
    // The current value again into the widget.
    void update();

private:
    QWidget* m_widget;
    nvl::ManagedObject* m_object;
    QString m_keyPath;
    Apply m_apply;
    nvl::ObservationHandle m_observation;
};
