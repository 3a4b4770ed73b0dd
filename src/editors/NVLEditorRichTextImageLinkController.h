#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

class QCheckBox;
class QDialog;
class QLineEdit;
class QPushButton;

// The sheet that edits the link of an image: its address and whether it opens in a new window.
// Made once per editor and shown again for every image; it only reports which button ended it
// (1 for Save, 0 for Cancel and Escape) and leaves the text to the editor. Save stays disabled
// while the address field holds no address.
class NVLEditorRichTextImageLinkController final : public QObject {
    Q_OBJECT

public:
    enum Response { Cancelled = 0, Saved = 1 };

    explicit NVLEditorRichTextImageLinkController(QObject* parent = nullptr);
    ~NVLEditorRichTextImageLinkController() override;

    // Fills the sheet with the link (or none) and the flag and opens it window-modally on the
    // parent's window. The completion gets the response when the sheet ends.
    void showSheetOnWindow(QWidget* parent, const QUrl& url, bool openInNewWindow,
                           std::function<void(int response)> completion);

    // The address as the field holds it (empty when the field holds none).
    QUrl linkURL() const;
    bool openInNewWindow() const;
    bool canSave() const;

    void saveLink();
    void cancelOperation();

    // The sheet and its controls (for tests and screenshots); null before the first showing.
    QDialog* window() const { return m_window; }
    QLineEdit* urlField() const { return m_urlField; }
    QCheckBox* openInNewWindowButton() const { return m_openInNewWindowButton; }
    QPushButton* saveButton() const { return m_saveButton; }

private:
    void buildWindow(QWidget* parent);
    void finish(int response);

    std::function<void(int)> m_completion;
    QPointer<QDialog> m_window;
    QLineEdit* m_urlField = nullptr;
    QCheckBox* m_openInNewWindowButton = nullptr;
    QPushButton* m_saveButton = nullptr;
};
