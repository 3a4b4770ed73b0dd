#pragma once

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

// The sheet that takes a language code the language list does not hold. Enter is enabled from two
// characters on; the code is read from the sheet in its completion (1 entered, 0 cancelled).
class NVLCustomFeedLanguageWindowController final : public QDialog {
    Q_OBJECT

public:
    explicit NVLCustomFeedLanguageWindowController(QWidget* parent = nullptr);

    QString code() const;
    void setCode(const QString& code);
    bool canEnterCode() const;

    // Opens the sheet window-modally over the window; the handler gets 1 or 0 once.
    void showOnWindow(QWidget* window, std::function<void(int)> completionHandler);

    QLineEdit* codeField() const { return m_codeField; }
    QPushButton* enterButton() const { return m_enter; }

private:
    QLineEdit* m_codeField;
    QPushButton* m_enter;
    std::function<void(int)> m_completionHandler;
};
