#pragma once

#include <QDialog>

class NVLShareTextView;
class NVLShareViewController;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Sharlet's window: the page's title and address, the feed to send it to and a description, with
// Send and Cancel. It shows the controller's state and forwards what the user does; a link dropped
// on it fills title and address.
class NVLShareWindow final : public QDialog {
    Q_OBJECT

public:
    explicit NVLShareWindow(NVLShareViewController& controller, QWidget* parent = nullptr);

    QLineEdit* titleField() const { return m_titleField; }
    QLineEdit* linkField() const { return m_linkField; }
    QComboBox* feedPopUp() const { return m_feedPopUp; }
    NVLShareTextView* textView() const { return m_textView; }
    QPushButton* sendButton() const { return m_sendButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

public Q_SLOTS:
    void reject() override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void showTitle();
    void showLink();
    void showSelectedFeed();
    void updateButtons();
    void showFailure(const QString& message);

    NVLShareViewController& m_controller;
    QLineEdit* m_titleField;
    QLineEdit* m_linkField;
    QComboBox* m_feedPopUp;
    NVLShareTextView* m_textView;
    QLabel* m_failureLabel;
    QPushButton* m_sendButton;
    QPushButton* m_cancelButton;
    bool m_finished = false;
};
