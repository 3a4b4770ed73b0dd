/*
 * Ties a widget to one key path of a model object in both directions, and ties a widget's
 * visibility or enabled state to a value in one direction. Model changes arrive through context
 * observations and are shown by showModelValue; user changes arrive through widgetDidChange or
 * widgetDidEdit and go through writeValue, which transforms, validates and stores them. m_showing
 * keeps the two directions from feeding each other. m_editOriginal is set while a continuous edit
 * runs and holds the value it began with, so that the whole edit becomes one undo step.
 */
#include "widgets/FieldBinding.h"

#include "model/NVLFeedValidation.h"
#include "model/NVLLibraryObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/ValueTransformer.h"
#include "useroperations/ValueOperations.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QWidget>

namespace {

// The object that holds the last key of the path, and that key.
std::pair<nvl::ManagedObject*, QString> holderOfKeyPath(nvl::ManagedObject* object, const QString& keyPath)
{
    if (!object) {
        return {nullptr, keyPath};
    }
    const qsizetype dot = keyPath.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return {object, keyPath};
    }
    // For "feed.settings.name" this reads "feed.settings" as the holder and returns "name" as the
    // key. The holder is null when a link on the way is empty.
    return {object->value(keyPath.left(dot)).value<nvl::ManagedObject*>(), keyPath.mid(dot + 1)};
}

QString errorsKeyPath(const QString& keyPath)
{
    // Errors are kept by the holder of the last key, so only that key is replaced: "settings.name"
    // is observed at "settings." plus the errors key.
    const qsizetype dot = keyPath.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? NVLFeedValidationErrorsKey : keyPath.left(dot + 1) + NVLFeedValidationErrorsKey;
}

// No value: none at all, no object, an empty text or address, or no date.
bool isNil(const QVariant& value)
{
    // In Qt 6 a variant that holds an empty string is not null itself, so the types below need
    // their own tests.
    if (!value.isValid() || value.isNull()) {
        return true;
    }
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().isEmpty();
    case QMetaType::QUrl:
        return value.toUrl().isEmpty();
    case QMetaType::QDateTime:
        return !value.toDateTime().isValid();
    default:
        if (value.canConvert<nvl::ManagedObject*>()) {
            return value.value<nvl::ManagedObject*>() == nullptr;
        }
        // Zero, false and an empty list are values, not the lack of one.
        return false;
    }
}

// Whether a pop-up item's data stands for the stored value: numbers compare by value whatever
// their type, no data stands for no value.
bool representsValue(const QVariant& itemData, const QVariant& value)
{
    if (isNil(itemData) || isNil(value)) {
        return isNil(itemData) && isNil(value);
    }
    bool itemIsNumber = false;
    bool valueIsNumber = false;
    const double itemNumber = itemData.toDouble(&itemIsNumber);
    const double number = value.toDouble(&valueIsNumber);
    // An int 2 matches a double 2.0, but texts are left out: "1" and "01" both parse to 1 and must
    // stay different choices.
    if (itemIsNumber && valueIsNumber && itemData.typeId() != QMetaType::QString &&
        value.typeId() != QMetaType::QString) {
        return itemNumber == number;
    }
    return itemData == value;
}

} // namespace

FieldBinding::FieldBinding(QWidget* widget, NVLLibraryObject* object, const QString& keyPath)
    : FieldBinding(widget, object, keyPath, Options{})
{
}

// The binding is a child of its widget and is deleted with it. Pop-ups are driven by their items'
// data; other widgets are read and written through their Qt user property, which is the text for a
// line edit.
FieldBinding::FieldBinding(QWidget* widget, NVLLibraryObject* object, const QString& keyPath, const Options& options)
    : QObject(widget), m_widget(widget), m_popUp(qobject_cast<QComboBox*>(widget)), m_object(object),
      m_keyPath(keyPath), m_options(options), m_property(widget->metaObject()->userProperty())
{
    if (m_popUp) {
        connect(m_popUp, &QComboBox::currentIndexChanged, this, &FieldBinding::widgetDidChange);
    } else if (auto* lineEdit = qobject_cast<QLineEdit*>(widget)) {
        // One edit is what was typed until the field is left or Return is pressed.
        connect(lineEdit, &QLineEdit::editingFinished, this, &FieldBinding::widgetDidChange);
        if (m_options.continuous) {
            connect(lineEdit, &QLineEdit::textEdited, this, &FieldBinding::widgetDidEdit);
        }
    } else if (m_property.hasNotifySignal()) {
        // The notify signal is known only at run time, so the connection is made by index. The
        // name in this string must match the slot: renaming the slot alone breaks the connection
        // without a compile error.
        const int slot = staticMetaObject.indexOfSlot("widgetDidChange()");
        QMetaObject::connect(widget, m_property.notifySignalIndex(), this, slot);
    }
    observe();
    showModelValue();
    showError();
}

void FieldBinding::observe()
{
    // The old observations go first, so that a binding whose object is null or has no context
    // keeps none from its former object.
    m_valueObservation.reset();
    m_errorObservation.reset();
    if (!m_object) {
        return;
    }
    if (nvl::ManagedObjectContext* context = m_object->managedObjectContext()) {
        m_valueObservation = context->observe(m_object, m_keyPath, [this] { showModelValue(); });
        m_errorObservation = context->observe(m_object, errorsKeyPath(m_keyPath), [this] { showError(); });
    }
}

void FieldBinding::setObject(NVLLibraryObject* object)
{
    // Setting the same object again leaves a running edit alone.
    if (object == m_object) {
        return;
    }
    // What was typed belongs to the object it was typed for.
    commitPendingEdit();
    // Has to be cleared before showModelValue, which shows nothing while an edit is open. A text
    // that was refused for the old object is dropped here with its message.
    m_editOriginal.reset();
    m_validationMessage.clear();
    m_object = object;
    observe();
    showModelValue();
    showError();
}

bool FieldBinding::hasPendingEdit() const
{
    // An open continuous edit counts even if the text is back at its first value, since its end
    // has not been handled yet.
    if (m_editOriginal) {
        return true;
    }
    auto* lineEdit = qobject_cast<QLineEdit*>(m_widget.data());
    // A line edit without continuous writing holds typed text until editing finishes. The modified
    // flag is cleared whenever the model's value is shown, and a refused text keeps it, so that
    // the text remains pending.
    return lineEdit && lineEdit->isModified() && m_object && widgetValue() != displayedModelValue();
}

bool FieldBinding::commitPendingEdit()
{
    // With nothing pending the answer is still false while an earlier refusal stands, as for a
    // pop-up whose choice was refused.
    if (!hasPendingEdit()) {
        return m_validationMessage.isEmpty();
    }
    widgetDidChange();
    return m_validationMessage.isEmpty();
}

QVariant FieldBinding::displayedModelValue() const
{
    if (!m_object) {
        return QVariant();
    }
    const QVariant value = m_object->value(m_keyPath);
    if (m_options.valueTransformerName.isEmpty()) {
        return value;
    }
    const auto transformer = nvl::ValueTransformer::valueTransformerForName(m_options.valueTransformerName);
    // An unknown transformer name falls back to the plain value.
    return transformer ? transformer->transformedValue(value) : value;
}

QVariant FieldBinding::widgetValue() const
{
    if (m_popUp) {
        // No selected row reads as no value.
        return m_popUp->currentIndex() < 0 ? QVariant() : m_popUp->currentData();
    }
    return m_property.read(m_widget);
}

void FieldBinding::showModelValue()
{
    if (!m_widget || (!m_popUp && !m_property.isValid())) {
        return;
    }
    if (m_editOriginal) {
        // A continuous edit's own writes come back here; the field keeps what is being typed.
        return;
    }
    const QVariant value = displayedModelValue();
    // Setting the widget emits the same signals as a user's change; the flag makes widgetDidChange
    // and widgetDidEdit ignore them, or showing a value would write it back.
    m_showing = true;
    if (m_popUp) {
        // A value that matches no row shows the first row, while the model keeps its own value. An
        // empty pop-up gets -1.
        int index = 0;
        for (int row = 0; row < m_popUp->count(); ++row) {
            if (representsValue(m_popUp->itemData(row), value)) {
                index = row;
                break;
            }
        }
        // An index is set only when there are rows to select.
        m_popUp->setCurrentIndex(m_popUp->count() > 0 ? index : -1);
    } else if (m_property.read(m_widget) != value) {
        // Written only when it differs, which spares the cursor position of a line edit. No value
        // becomes the default of the property's type, such as an empty text.
        m_property.write(m_widget, value.isValid() ? value : QVariant(m_property.metaType()));
    }
    // Needed even when the text was already equal and nothing was written, or hasPendingEdit would
    // still see a modified field.
    if (auto* lineEdit = qobject_cast<QLineEdit*>(m_widget.data())) {
        lineEdit->setModified(false);
    }
    m_showing = false;
}

void FieldBinding::showError()
{
    if (!m_options.errorLabel) {
        return;
    }
    // A refusal by this binding's own validation comes before the errors stored in the model,
    // because the refused value never became the model's lasting value.
    QString error = m_validationMessage;
    if (error.isEmpty()) {
        const auto [holder, key] = holderOfKeyPath(m_object, m_keyPath);
        const auto* validation = dynamic_cast<const NVLFeedValidation*>(holder);
        // The errors are looked up by the last key alone, in the object that holds it. A holder
        // that is null or does no validation gives an empty text, which hides the label.
        error = validation ? validation->errors().value(key).toString() : QString();
    }
    m_options.errorLabel->setText(error);
    m_options.errorLabel->setVisible(!error.isEmpty());
}

void FieldBinding::widgetDidEdit()
{
    if (m_showing || !m_widget || !m_object) {
        return;
    }
    if (!m_editOriginal) {
        // Takes the raw model value, not the transformed one, because it serves later as the old
        // value of the undo step. It must be set before the write below, which falls back to it on
        // a refusal.
        m_editOriginal = m_object->value(m_keyPath);
    }
    writeValue(widgetValue(), false);
}

void FieldBinding::widgetDidChange()
{
    // Ends a continuous edit if one is open; otherwise writes the widget's value as a single edit
    // with its own undo step.
    if (m_showing || !m_widget || !m_object || (!m_popUp && !m_property.isValid())) {
        return;
    }
    if (m_editOriginal) {
        // The end of a continuous edit: one undo step from the value it began with.
        const QVariant original = *m_editOriginal;
        // The original is still set during this write, so a refused text puts the model back to
        // where the edit began.
        writeValue(widgetValue(), false);
        // Cleared only after the write and before showModelValue, which would otherwise return
        // without updating the field.
        m_editOriginal.reset();
        if (!m_validationMessage.isEmpty()) {
            // Refused: the field keeps what was typed, beside its refusal.
            return;
        }
        const auto [holder, key] = holderOfKeyPath(m_object, m_keyPath);
        auto* libraryObject = dynamic_cast<NVLLibraryObject*>(holder);
        nvl::ManagedObjectContext* context = m_object->managedObjectContext();
        // An edit that ends at its first value registers nothing. From "a" typed on to "abc", the
        // keystrokes have already stored "abc", and the one step recorded goes from "a" to "abc".
        if (libraryObject && libraryObject->value(key) != original) {
            ValueOperations::setValue(context, libraryObject, key, libraryObject->value(key), original, actionName());
        }
        showModelValue();
        return;
    }
    const QVariant value = widgetValue();
    // Leaving a field without a change also ends editing and stops here. While a refusal stands
    // the value goes on to writeValue even if it equals the model's, because validating it again
    // is what clears the message.
    if (value == displayedModelValue() && m_validationMessage.isEmpty()) {
        if (auto* lineEdit = qobject_cast<QLineEdit*>(m_widget.data())) {
            lineEdit->setModified(false);
        }
        return;
    }
    writeValue(value, true);
    // The model may have taken the value otherwise (a validation, a trim): the field shows it.
    if (m_validationMessage.isEmpty()) {
        showModelValue();
    }
}

void FieldBinding::writeValue(QVariant value, bool registerUndo)
{
    // Turns the shown form back into the stored one first, so that the validation and the
    // comparison below see what the model would hold. A transformer that cannot be reversed leaves
    // the widget's value as it is.
    if (!m_options.valueTransformerName.isEmpty()) {
        const auto transformer = nvl::ValueTransformer::valueTransformerForName(m_options.valueTransformerName);
        if (transformer && transformer->allowsReverseTransformation()) {
            value = transformer->reverseTransformedValue(value);
        }
    }
    if (m_options.validate) {
        const std::optional<QString> refusal = m_options.validate(value);
        // Set on every validated write, so an accepted value also removes the message of an
        // earlier refusal.
        m_validationMessage = refusal.value_or(QString());
        showError();
        // A refused single edit ends here with the model untouched.
        if (refusal && !m_editOriginal) {
            return;
        }
        if (refusal) {
            // A refused keystroke leaves the model as the edit began, not at the last keystroke taken
            // ("." on the way to ".."); the field keeps what is typed.
            value = *m_editOriginal;
        }
    }
    // The value is written on the object that holds the last key, not on the bound root, so the
    // undo step names the object that changes. Without such an object nothing is written.
    const auto [holder, key] = holderOfKeyPath(m_object, m_keyPath);
    auto* libraryObject = dynamic_cast<NVLLibraryObject*>(holder);
    if (!libraryObject) {
        return;
    }
    nvl::ManagedObjectContext* context = m_object->managedObjectContext();
    const QVariant original = libraryObject->value(key);
    // Avoids an undo step that would change nothing, for example when a transformer maps two texts
    // to the same stored value.
    if (value == original) {
        return;
    }
    if (!registerUndo) {
        // A keystroke of a continuous edit: the edit's one undo step is registered when it ends.
        ValueOperations::setValueUnrecorded(context, libraryObject, key, value);
        return;
    }
    ValueOperations::setValue(context, libraryObject, key, value, original, actionName());
}

QString FieldBinding::actionName() const
{
    return m_options.actionName.isEmpty() ? m_keyPath : m_options.actionName;
}

bool FieldBinding::holds(const QVariant& value, Condition condition)
{
    // Differs from Negated for values that are present but false: for the number 0, IsNil gives
    // false while Negated gives true.
    if (condition == Condition::IsNil) {
        return isNil(value);
    }
    bool truth = false;
    switch (value.typeId()) {
    case QMetaType::Bool:
        truth = value.toBool();
        break;
    case QMetaType::QString:
        // Only the length counts, so the text "0" is true while the number 0 is false.
        truth = !value.toString().isEmpty();
        break;
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        truth = !value.toList().isEmpty();
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        truth = value.toDouble() != 0;
        break;
    default:
        // Other types are true when they hold something; a null object pointer counts as nothing.
        truth = value.isValid() && !value.isNull();
        if (truth && value.canConvert<nvl::ManagedObject*>()) {
            truth = value.value<nvl::ManagedObject*>() != nullptr;
        }
    }
    // Negation comes last, so a missing value is false in the plain condition and true when
    // negated.
    return condition == Condition::Negated ? !truth : truth;
}

// The condition is applied at once and again after each observed change. The binding belongs to
// the widget; the returned pointer lets a caller give it another object. With no object the value
// is invalid, so IsNil and Negated show the widget.
FieldStateBinding* FieldBinding::bindVisibility(QWidget* widget, nvl::ManagedObject* object, const QString& keyPath,
                                                Condition condition)
{
    return new FieldStateBinding(widget, object, keyPath, [condition](QWidget* target, const QVariant& value) {
        target->setVisible(holds(value, condition));
    });
}

FieldStateBinding* FieldBinding::bindEnabled(QWidget* widget, nvl::ManagedObject* object, const QString& keyPath,
                                             Condition condition)
{
    return new FieldStateBinding(widget, object, keyPath, [condition](QWidget* target, const QVariant& value) {
        target->setEnabled(holds(value, condition));
    });
}

FieldStateBinding::FieldStateBinding(QWidget* widget, nvl::ManagedObject* object, const QString& keyPath, Apply apply)
    : QObject(widget), m_widget(widget), m_object(nullptr), m_keyPath(keyPath), m_apply(std::move(apply))
{
    setObject(object);
    if (!object) {
        update();
    }
}

void FieldStateBinding::setObject(nvl::ManagedObject* object)
{
    // Dropped before the new object is taken, so that the binding follows one object at a time.
    m_observation.reset();
    m_object = object;
    if (m_object) {
        // An object without a context is read once below but not followed.
        if (nvl::ManagedObjectContext* context = m_object->managedObjectContext()) {
            m_observation = context->observe(m_object, m_keyPath, [this] { update(); });
        }
    }
    update();
}

void FieldStateBinding::update()
{
    // A null object yields an invalid value, so the apply function must accept one.
    m_apply(m_widget, m_object ? m_object->value(m_keyPath) : QVariant());
}
