/*
 * Asks for a language code in a window-modal dialog and hands back only 1 or 0; the caller then
 * reads the text itself. Edits pass through canEnterCode, which sets Enter's state and is asked
 * again on acceptance. Both buttons end in done, and its finished signal delivers the result.
 */
#include "feedsettings/content/NVLCustomFeedLanguageWindowController.h"

#include "feedsettingscore/FeedOverviewRules.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

NVLCustomFeedLanguageWindowController::NVLCustomFeedLanguageWindowController(QWidget* parent)
    : QDialog(parent), m_codeField(new QLineEdit(this))
{
    setObjectName(QStringLiteral("customFeedLanguageSheet"));
    setWindowTitle(tr("Custom Language"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* message = new QLabel(tr("Enter the language code of the feed (for example \"en-gb\" or \"pt-BR\"):"), this);
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* form = new QFormLayout;
    m_codeField->setObjectName(QStringLiteral("languageCodeField"));
    m_codeField->setAccessibleName(tr("Language code"));
    m_codeField->setPlaceholderText(tr("Language code"));
    form->addRow(tr("&Code:"), m_codeField);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_enter = buttons->addButton(tr("Enter"), QDialogButtonBox::AcceptRole);
    m_enter->setObjectName(QStringLiteral("enterButton"));
    m_enter->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (canEnterCode()) {
            done(1);
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(0); });
    connect(m_codeField, &QLineEdit::textChanged, this, [this] { m_enter->setEnabled(canEnterCode()); });
    // Escape also ends in finished, so it reports 0 like Cancel. The handler is moved out before
    // it runs, so it can't fire twice and may open the sheet again with a new one.
    connect(this, &QDialog::finished, this, [this](int result) {
        if (auto handler = std::exchange(m_completionHandler, {})) {
            handler(result == 1 ? 1 : 0);
        }
    });
    m_enter->setEnabled(false);
    setMinimumWidth(fontMetrics().averageCharWidth() * 56);
}

QString NVLCustomFeedLanguageWindowController::code() const
{
    return m_codeField->text();
}

void NVLCustomFeedLanguageWindowController::setCode(const QString& code)
{
    m_codeField->setText(code);
    // Setting the text the field already holds emits no textChanged, so the button is updated here
    // as well.
    m_enter->setEnabled(canEnterCode());
}

bool NVLCustomFeedLanguageWindowController::canEnterCode() const
{
    return nvl::feedsettings::canEnterLanguageCode(code());
}

void NVLCustomFeedLanguageWindowController::showOnWindow(QWidget* window, std::function<void(int)> completionHandler)
{
    if (window && parentWidget() != window) {
        // Passing the current flags keeps the dialog a window; setParent with the parent alone
        // would embed it as a child widget.
        setParent(window, windowFlags());
    }
    m_completionHandler = std::move(completionHandler);
    m_codeField->selectAll();
    m_codeField->setFocus();
    open();
}
