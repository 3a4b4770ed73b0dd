#include "widgets/FieldBinding.h"

#include "model/NVLFeedValidation.h"
#include "model/NVLLibraryObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/ValueTransformer.h"
#include "useroperations/UndoGroup.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QWidget>

namespace {

// The object that holds the last key of the path, and that key.
std::pair<nvl::ManagedObject*, QString> holderOfKeyPath(nvl::ManagedObject* object, const QString& keyPath)
{
    const qsizetype dot = keyPath.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return {object, keyPath};
    }
    return {object->value(keyPath.left(dot)).value<nvl::ManagedObject*>(), keyPath.mid(dot + 1)};
}

QString errorsKeyPath(const QString& keyPath)
{
    const qsizetype dot = keyPath.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? NVLFeedValidationErrorsKey : keyPath.left(dot + 1) + NVLFeedValidationErrorsKey;
}

// Follows the value at the key path into a state of the widget; a child of the widget.
class StateBinding final : public QObject {
public:
    StateBinding(QWidget* widget, nvl::ManagedObject* object, const QString& keyPath, FieldBinding::Condition condition,
                 std::function<void(QWidget*, bool)> apply)
        : QObject(widget)
    {
        const auto update = [widget, object, keyPath, condition, apply] {
            apply(widget, FieldBinding::holds(object->value(keyPath), condition));
        };
        update();
        if (nvl::ManagedObjectContext* context = object->managedObjectContext()) {
            m_observation = context->observe(object, keyPath, update);
        }
    }

private:
    nvl::ObservationHandle m_observation;
};

// No value: none at all, no object, an empty text or address, or no date.
bool isNil(const QVariant& value)
{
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
        return false;
    }
}

} // namespace

FieldBinding::FieldBinding(QWidget* widget, NVLLibraryObject* object, const QString& keyPath)
    : FieldBinding(widget, object, keyPath, Options{})
{
}

FieldBinding::FieldBinding(QWidget* widget, NVLLibraryObject* object, const QString& keyPath, const Options& options)
    : QObject(widget), m_widget(widget), m_object(object), m_keyPath(keyPath), m_options(options),
      m_property(widget->metaObject()->userProperty())
{
    if (auto* lineEdit = qobject_cast<QLineEdit*>(widget)) {
        // One edit is what was typed until the field is left or Return is pressed.
        connect(lineEdit, &QLineEdit::editingFinished, this, &FieldBinding::widgetDidChange);
    } else if (m_property.hasNotifySignal()) {
        const int slot = staticMetaObject.indexOfSlot("widgetDidChange()");
        QMetaObject::connect(widget, m_property.notifySignalIndex(), this, slot);
    }
    if (nvl::ManagedObjectContext* context = object->managedObjectContext()) {
        m_valueObservation = context->observe(object, keyPath, [this] { showModelValue(); });
        m_errorObservation = context->observe(object, errorsKeyPath(keyPath), [this] { showError(); });
    }
    showModelValue();
    showError();
}

QVariant FieldBinding::displayedModelValue() const
{
    const QVariant value = m_object->value(m_keyPath);
    if (m_options.valueTransformerName.isEmpty()) {
        return value;
    }
    const auto transformer = nvl::ValueTransformer::valueTransformerForName(m_options.valueTransformerName);
    return transformer ? transformer->transformedValue(value) : value;
}

void FieldBinding::showModelValue()
{
    if (!m_widget || !m_property.isValid()) {
        return;
    }
    const QVariant value = displayedModelValue();
    m_showing = true;
    if (m_property.read(m_widget) != value) {
        m_property.write(m_widget, value.isValid() ? value : QVariant(m_property.metaType()));
    }
    m_showing = false;
}

void FieldBinding::showError()
{
    if (!m_options.errorLabel) {
        return;
    }
    const auto [holder, key] = holderOfKeyPath(m_object, m_keyPath);
    const auto* validation = dynamic_cast<const NVLFeedValidation*>(holder);
    const QString error = validation ? validation->errors().value(key).toString() : QString();
    m_options.errorLabel->setText(error);
    m_options.errorLabel->setVisible(!error.isEmpty());
}

void FieldBinding::widgetDidChange()
{
    if (m_showing || !m_widget || !m_property.isValid()) {
        return;
    }
    QVariant value = m_property.read(m_widget);
    if (value == displayedModelValue()) {
        return;
    }
    if (!m_options.valueTransformerName.isEmpty()) {
        const auto transformer = nvl::ValueTransformer::valueTransformerForName(m_options.valueTransformerName);
        if (transformer && transformer->allowsReverseTransformation()) {
            value = transformer->reverseTransformedValue(value);
        }
    }
    nvl::ManagedObjectContext* context = m_object->managedObjectContext();
    const QVariant original = m_object->value(m_keyPath);
    {
        UndoGroup group(context, m_options.actionName.isEmpty() ? m_keyPath : m_options.actionName);
        m_object->setValue(value, m_keyPath, original, context ? context->undoManager() : nullptr);
    }
    // The model may have taken the value otherwise (a validation, a trim): the field shows it.
    showModelValue();
}

bool FieldBinding::holds(const QVariant& value, Condition condition)
{
    if (condition == Condition::IsNil) {
        return isNil(value);
    }
    bool truth = false;
    switch (value.typeId()) {
    case QMetaType::Bool:
        truth = value.toBool();
        break;
    case QMetaType::QString:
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
        truth = value.isValid() && !value.isNull();
    }
    return condition == Condition::Negated ? !truth : truth;
}

void FieldBinding::bindVisibility(QWidget* widget, nvl::ManagedObject* object, const QString& keyPath,
                                  Condition condition)
{
    new StateBinding(widget, object, keyPath, condition,
                     [](QWidget* target, bool state) { target->setVisible(state); });
}

void FieldBinding::bindEnabled(QWidget* widget, nvl::ManagedObject* object, const QString& keyPath, Condition condition)
{
    new StateBinding(widget, object, keyPath, condition,
                     [](QWidget* target, bool state) { target->setEnabled(state); });
}
