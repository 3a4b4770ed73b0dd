#pragma once

#include "editorscore/HTMLSheetFields.h"
#include "editorscore/NVLHTMLTag.h"
#include "platform/foundation/Error.h"

#include <QObject>
#include <QPointer>

#include <functional>

class ImageDimensionsFetcher;
class NVLAuthenticationPanel;
class NVLSheetTextField;
class QAbstractButton;
class QButtonGroup;
class QDialog;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace nvl {
class OperationQueue;
}
class QToolButton;
class SheetOptionsArea;
class UserInteraction;

namespace nvl {
struct HTTPSessionConfiguration;
}

// The sheet in which an image goes into a description by its web address, or the selection's img
// tag is edited: the address and alternative text, and in the options the title, pixel size (which
// it can measure on the web) and float. It makes one self-closing img tag. One controller serves
// every image of a description; the options keep their state between showings.
class NVLHTMLImageWindowController final : public QObject {
    Q_OBJECT

public:
    enum Response { Cancelled = 0, Inserted = 1 };

    // queue: the window's, for the size fetches.
    explicit NVLHTMLImageWindowController(nvl::OperationQueue& queue, QObject* parent = nullptr);
    ~NVLHTMLImageWindowController() override;

    void setUseMarkdown(bool useMarkdown) { m_useMarkdown = useMarkdown; }
    bool useMarkdown() const { return m_useMarkdown; }
    // Who answers a server's login question during the size fetch (not owned); none cancels it.
    void setAuthenticationPanel(NVLAuthenticationPanel* panel);
    // Where the size fetch's failures are shown (not owned).
    void setUserInteraction(UserInteraction* interaction) { m_interaction = interaction; }
    // The size fetch's time-outs (tests set a second or less).
    void setSessionConfiguration(const nvl::HTTPSessionConfiguration& configuration);

    // Fills the fields from the img tag at the selection (or none) and shows the sheet on the
    // parent's window; the completion gets 1 after Insert and 0 after Cancel.
    void showSheetOnWindow(QWidget* parent, const NVLHTMLTag* existingTag,
                           std::function<void(int response)> completion);
    NVLHTMLTag htmlTag() const;
    bool canInsert() const;
    bool isOptionsVisible() const { return m_optionsVisible; }
    bool isFetching() const;
    const HTMLSheetFields::Image& fields() const { return m_fields; }

    // The sheet while it is shown, and its controls.
    QDialog* window() const { return m_window; }
    NVLSheetTextField* srcField() const { return m_srcField; }
    NVLSheetTextField* altTextField() const { return m_altTextField; }
    QLineEdit* titleField() const { return m_titleField; }
    QSpinBox* widthField() const { return m_widthField; }
    QSpinBox* heightField() const { return m_heightField; }
    QButtonGroup* floatControl() const { return m_floatControl; }
    QPushButton* fetchButton() const { return m_fetchButton; }
    QToolButton* toggleOptionsButton() const { return m_toggleOptionsButton; }
    QPushButton* insertButton() const { return m_insertButton; }
    SheetOptionsArea* optionsView() const { return m_optionsView; }

    void insertImage();
    void cancelOperation();
    void toggleOptions();
    // Measures the image at the address and fills in width and height.
    void fetchDimensions();

Q_SIGNALS:
    // A fetch failed (or the address was no web address): the alert shown on the sheet.
    void fetchDidFail(const QString& message, const QString& informativeText);
    void fetchDidFinish(bool succeeded);

private:
    void buildWindow(QWidget* parent);
    QWidget* buildOptions(QWidget* parent);
    void commitEditing();
    void updateInsertButton();
    void updateFetching(bool fetching);
    void showFetchAlert(const QString& message, const QString& informativeText);

    bool m_useMarkdown = false;
    bool m_optionsVisible = false;
    HTMLSheetFields::Image m_fields;
    std::function<void(int)> m_completion;
    ImageDimensionsFetcher* m_fetcher;
    UserInteraction* m_interaction = nullptr;
    QPointer<QDialog> m_window;
    NVLSheetTextField* m_srcField = nullptr;
    NVLSheetTextField* m_altTextField = nullptr;
    QLineEdit* m_titleField = nullptr;
    QSpinBox* m_widthField = nullptr;
    QSpinBox* m_heightField = nullptr;
    QButtonGroup* m_floatControl = nullptr;
    QPushButton* m_fetchButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QToolButton* m_toggleOptionsButton = nullptr;
    QPushButton* m_insertButton = nullptr;
    SheetOptionsArea* m_optionsView = nullptr;
};
