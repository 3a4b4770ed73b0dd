/*
 * Builds the item form and wraps it in a struct of plain pointers and functions, so the window can
 * drive it without its concrete type. Calls from the window go through lambdas that forward to the
 * form; reports from the form go through a delegate object that passes them to callbacks the
 * window registers. The lambdas hold a bare pointer to the form, so they may be called only while
 * the form widget exists.
 */
#include "itemeditor/ItemEditFormSeam.h"

#include "itemeditor/NVLItemDescriptionTextViewController.h"
#include "itemeditor/NVLItemEditTextSwitcherViewController.h"
#include "itemeditor/NVLItemEditViewController.h"

namespace {

// Hands the form's reports to whatever the window registered.
class FormReports final : public QObject, public NVLItemEditViewControllerDelegate {
public:
    // The parent is the form itself, so the delegate is destroyed along with the form that reports
    // to it.
    explicit FormReports(QObject* parent) : QObject(parent) {}

    void itemEditViewControllerTextDidChange(NVLItemEditViewController*) override
    {
        if (textDidChange) {
            textDidChange();
        }
    }
    void itemEditViewControllerSuspendAutosave(NVLItemEditViewController*, bool suspend) override
    {
        if (suspendAutosave) {
            suspendAutosave(suspend);
        }
    }

    // Empty until the window registers a callback; reports that arrive before that are dropped.
    std::function<void()> textDidChange;
    std::function<void(bool)> suspendAutosave;
};

} // namespace

ItemEditForm createItemEditForm(nvl::ManagedObjectContext* context, NVLFeedItem* item, nvl::Clock& clock,
                                const EditorServices& services, EnclosureProbeNotifier& probes, QWidget* parent)
{
    auto* form = new NVLItemEditViewController(context, item, clock, services, probes, parent);
    form->setObjectName(QStringLiteral("itemEditForm"));
    auto* reports = new FormReports(form);
    form->setDelegate(reports);
    ItemEditForm made;
    made.widget = form;
    made.editing = form;
    // The first shown field, else the description.
    made.focusInitialControl = [form] {
        if (QWidget* first = form->initialFirstResponder()) {
            first->setFocus(Qt::OtherFocusReason);
        } else {
            form->makeDescriptionTextViewFirstResponder();
        }
    };
    // Registering again replaces the earlier callback, so there is one listener at a time for
    // typed text, and likewise for the autosave request.
    made.onTextDidChange = [reports](std::function<void()> callback) { reports->textDidChange = std::move(callback); };
    made.onSuspendAutosave = [reports](std::function<void(bool)> callback) {
        reports->suspendAutosave = std::move(callback);
    };
    made.commands = form;
    // The controller is asked on each call rather than once here, because the editor can be
    // replaced during the form's life and a stored pointer would go stale.
    made.descriptionTextView = [form] { return form->descriptionController()->textView(); };
    made.descriptionEditor = [form] { return form->descriptionController()->editor(); };
    made.descriptionEditorCommands = [form] { return form->descriptionController()->editorCommands(); };
    made.descriptionEditorTextView = [form] { return form->descriptionController()->editorTextView(); };
    // Unlike the two registrations above, each call adds a connection, so a callback registered
    // twice runs twice. The form is the context object, which ends the connection when the form is
    // destroyed.
    made.onDescriptionEditorChanged = [form](std::function<void()> callback) {
        QObject::connect(form->descriptionController(), &NVLItemDescriptionTextViewController::editorChanged, form,
                         std::move(callback));
    };
    made.makeDescriptionTextViewFirstResponder = [form] { form->makeDescriptionTextViewFirstResponder(); };
    made.canChangeEditingFormat = [form] { return form->canChangeEditingFormat(); };
    made.textSwitchState = [form] { return form->textSwitcher()->switchState(); };
    made.attachEnclosureFromURL = [form](const QUrl& fileURL) { return form->attachEnclosureFromURL(fileURL); };
    return made;
}
