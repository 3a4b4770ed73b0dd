#pragma once

#include "editorscore/HTMLSheetFields.h"
#include "editorscore/NVLHTMLTag.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace nvl {
class UserDefaults;
}

class NVLSheetTextField;
class QCheckBox;
class QDialog;
class QLineEdit;
class QPushButton;
class QToolButton;
class SheetOptionsArea;

// The sheet in which a link goes into a description, or the selection's link is edited: the
// address, the text, and in the options the title, target and rel. It makes one a tag and leaves
// the text to the editor. One controller serves every link of a description; the sheet's options
// stay open or closed from one showing to the next.
class NVLHTMLLinkWindowController final : public QObject {
    Q_OBJECT

public:
    enum Response { Cancelled = 0, Inserted = 1 };

    // defaults: where the default target and rel of a new link are read.
    explicit NVLHTMLLinkWindowController(const nvl::UserDefaults& defaults, QObject* parent = nullptr);
    ~NVLHTMLLinkWindowController() override;

    // Set before the sheet is shown: Markdown keeps the title and has no new-window box.
    void setUseMarkdown(bool useMarkdown);
    bool useMarkdown() const { return m_useMarkdown; }

    // Fills the fields from the link at the selection (or none) and the selected text (or null),
    // and shows the sheet window-modally on the parent's window. The completion gets 1 after
    // Insert and 0 after Cancel; htmlTag() then holds the link.
    void showSheetOnWindow(QWidget* parent, const NVLHTMLTag* existingTag, const QString& valueString,
                           std::function<void(int response)> completion);
    NVLHTMLTag htmlTag() const;
    bool canInsert() const;
    bool isOptionsVisible() const { return m_optionsVisible; }
    const HTMLSheetFields::Link& fields() const { return m_fields; }

    // The sheet while it is shown, and its controls (for tests and screenshots).
    QDialog* window() const { return m_window; }
    NVLSheetTextField* urlField() const { return m_urlField; }
    NVLSheetTextField* textField() const { return m_textField; }
    QLineEdit* titleField() const { return m_titleField; }
    QLineEdit* targetField() const { return m_targetField; }
    QLineEdit* relField() const { return m_relField; }
    QCheckBox* openInNewWindowButton() const { return m_openInNewWindowButton; }
    QToolButton* toggleOptionsButton() const { return m_toggleOptionsButton; }
    QPushButton* insertButton() const { return m_insertButton; }
    SheetOptionsArea* optionsView() const { return m_optionsView; }

    // The sheet's actions: Insert, Cancel (and Escape), and the disclosure of the options.
    void insertLink();
    void cancelOperation();
    void toggleOptions();

Q_SIGNALS:
    void canInsertChanged(bool canInsert);

private:
    const nvl::UserDefaults& m_defaults;
    void buildWindow(QWidget* parent);
    void commitEditing();
    void updateInsertButton();
    void updateNewWindowBox();

    bool m_useMarkdown = false;
    bool m_optionsVisible = false;
    HTMLSheetFields::Link m_fields;
    std::function<void(int)> m_completion;
    QPointer<QDialog> m_window;
    NVLSheetTextField* m_urlField = nullptr;
    NVLSheetTextField* m_textField = nullptr;
    QLineEdit* m_titleField = nullptr;
    QLineEdit* m_targetField = nullptr;
    QLineEdit* m_relField = nullptr;
    QCheckBox* m_openInNewWindowButton = nullptr;
    QToolButton* m_toggleOptionsButton = nullptr;
    QPushButton* m_insertButton = nullptr;
    SheetOptionsArea* m_optionsView = nullptr;
};
