#pragma once

#include "useroperations/EditorServices.h"

#include <QObject>
#include <QPointer>

class NVLAuthenticationPanel;
class NVLEditorHTMLTextView;
class QWidget;
class NVLHTMLImageWindowController;
class NVLHTMLLinkWindowController;
class NVLHTMLTag;
class UserInteraction;

namespace nvl {
class UserDefaults;
}

// The link and image sheets of one description, made on first use and kept: the sheet runs on
// the editor's window and, after Insert, its tag goes in at the editor's selection and to the
// front of the recent list.
class DescriptionSheets final : public QObject {
    Q_OBJECT

public:
    explicit DescriptionSheets(const EditorServices& services, QObject* parent = nullptr);

    // Who answers the image fetch's login question and shows its failures (not owned).
    void setAuthenticationPanel(NVLAuthenticationPanel* panel);
    void setUserInteraction(UserInteraction* interaction);

    // The editor is either description editor (it takes the tag through NVLHTMLEditing).
    void insertLink(QWidget* editor, const NVLHTMLTag* existing, const QString& valueString, bool useMarkdown);
    void insertImage(QWidget* editor, const NVLHTMLTag* existing, bool useMarkdown);

    // None until first used.
    NVLHTMLLinkWindowController* linkController() const { return m_link; }
    NVLHTMLImageWindowController* imageController() const { return m_image; }

private:
    EditorServices m_services;
    NVLHTMLLinkWindowController* m_link = nullptr;
    NVLHTMLImageWindowController* m_image = nullptr;
    NVLAuthenticationPanel* m_panel = nullptr;
    UserInteraction* m_interaction = nullptr;
};
