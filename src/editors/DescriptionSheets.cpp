/*
 * Runs the link and image sheets of a description editor and brings their result back to it.
 * insertLink and insertImage follow one path: make the controller if there is none, set the
 * Markdown mode, show the sheet, and in its completion fetch the tag, insert it through
 * NVLHTMLEditing, record it as recent and return the focus to the editor. The panel and the
 * interaction are also stored here, because the image controller that needs them may not exist
 * yet.
 */
#include "editors/DescriptionSheets.h"

#include <QDialog>
#include <QWidget>

#include "editors/NVLHTMLEditing.h"
#include "editors/NVLHTMLImageWindowController.h"
#include "editors/NVLHTMLLinkWindowController.h"
#include "editorscore/NVLHTMLTag.h"
#include "platform/foundation/UserDefaults.h"

DescriptionSheets::DescriptionSheets(const EditorServices& services, QObject* parent)
    : QObject(parent), m_services(services)
{
}

void DescriptionSheets::setAuthenticationPanel(NVLAuthenticationPanel* panel)
{
    m_panel = panel;
    if (m_image != nullptr) {
        m_image->setAuthenticationPanel(panel);
    }
}

void DescriptionSheets::setUserInteraction(UserInteraction* interaction)
{
    m_interaction = interaction;
    if (m_image != nullptr) {
        m_image->setUserInteraction(interaction);
    }
}

void DescriptionSheets::insertLink(QWidget* editor, const NVLHTMLTag* existing, const QString& valueString,
                                   bool useMarkdown)
{
    if (m_link == nullptr) {
        m_link = new NVLHTMLLinkWindowController(m_services.defaults, this);
    }
    m_link->setUseMarkdown(useMarkdown);
    // The editor may be destroyed while the sheet is open. The QPointer then turns null, and the
    // completion drops the tag and leaves the recent list alone.
    QPointer<QWidget> target(editor);
    m_link->showSheetOnWindow(editor, existing, valueString, [this, target](int response) {
        if (response != NVLHTMLLinkWindowController::Inserted || !target) {
            return;
        }
        const NVLHTMLTag tag = m_link->htmlTag();
        if (auto* editing = dynamic_cast<NVLHTMLEditing*>(target.data())) {
            editing->insertTag(tag);
        }
        NVLHTMLTag::addRecentLinkTag(tag, m_services.defaults);
        target->setFocus(Qt::OtherFocusReason);
    });
}

void DescriptionSheets::insertImage(QWidget* editor, const NVLHTMLTag* existing, bool useMarkdown)
{
    if (m_image == nullptr) {
        m_image = new NVLHTMLImageWindowController(m_services.queue, this);
        // Hands over what the setters stored before this controller existed; later calls to the
        // setters reach it directly.
        m_image->setAuthenticationPanel(m_panel);
        m_image->setUserInteraction(m_interaction);
    }
    m_image->setUseMarkdown(useMarkdown);
    QPointer<QWidget> target(editor);
    m_image->showSheetOnWindow(editor, existing, [this, target](int response) {
        if (response != NVLHTMLImageWindowController::Inserted || !target) {
            return;
        }
        const NVLHTMLTag tag = m_image->htmlTag();
        if (auto* editing = dynamic_cast<NVLHTMLEditing*>(target.data())) {
            editing->insertTag(tag);
        }
        NVLHTMLTag::addRecentImageTag(tag, m_services.defaults);
        target->setFocus(Qt::OtherFocusReason);
    });
}
