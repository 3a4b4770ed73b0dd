/*
 * Shows the share form and passes what the user does to the controller, which owns the state.
 * Edits go to the controller's setters, and its signals come back to the show methods, which read
 * the current values again. The dialog does not close itself: sending and cancelling both go
 * through the controller, and its completed signal ends the dialog with the matching result. Pages
 * dropped on the window fill the form by the same route.
 */
#include "sharlet/NVLShareWindow.h"

#include "sharlet/NVLShareTextView.h"
#include "sharlet/NVLShareViewController.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

NVLShareWindow::NVLShareWindow(NVLShareViewController& controller, QWidget* parent)
    : QDialog(parent), m_controller(controller), m_titleField(new QLineEdit(this)), m_linkField(new QLineEdit(this)),
      m_feedPopUp(new QComboBox(this)), m_textView(new NVLShareTextView(this)), m_failureLabel(new QLabel(this))
{
    setWindowTitle(tr("Send to Nivolo"));
    setAcceptDrops(true);

    m_titleField->setAccessibleName(tr("Title"));
    m_linkField->setAccessibleName(tr("Address"));
    m_linkField->setPlaceholderText(QStringLiteral("https://"));
    m_feedPopUp->setAccessibleName(tr("Feed"));
    m_feedPopUp->setModel(controller.feedModel());
    m_failureLabel->setWordWrap(true);
    m_failureLabel->setForegroundRole(QPalette::BrightText);
    m_failureLabel->hide();

    auto* buttons = new QDialogButtonBox(this);
    m_sendButton = buttons->addButton(tr("Send"), QDialogButtonBox::AcceptRole);
    m_cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    m_sendButton->setDefault(true);

    auto* form = new QFormLayout;
    // The feed comes right after the title: Tab from the title reaches it at once.
    form->addRow(tr("Title:"), m_titleField);
    form->addRow(tr("Feed:"), m_feedPopUp);
    form->addRow(tr("Address:"), m_linkField);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_textView, 1);
    layout->addWidget(m_failureLabel);
    layout->addWidget(buttons);
    // Sized in widths of the letter M so that the window grows with the font: at 12 pixels it is
    // 432 by 264.
    const int em = fontMetrics().horizontalAdvance(u'M');
    resize(36 * em, 22 * em);

    // Controller to window.
    connect(&controller, &NVLShareViewController::itemTitleChanged, this, &NVLShareWindow::showTitle);
    connect(&controller, &NVLShareViewController::itemLinkChanged, this, &NVLShareWindow::showLink);
    connect(&controller, &NVLShareViewController::selectedFeedRowChanged, this, &NVLShareWindow::showSelectedFeed);
    connect(&controller, &NVLShareViewController::canSaveChanged, this, &NVLShareWindow::updateButtons);
    connect(&controller, &NVLShareViewController::savingToCloudChanged, this, &NVLShareWindow::updateButtons);
    connect(&controller, &NVLShareViewController::sendFailed, this, &NVLShareWindow::showFailure);
    connect(&controller, &NVLShareViewController::completed, this, [this](int status) {
        // Set before done, so that a reject from then on goes to QDialog instead of cancelling a
        // second time.
        m_finished = true;
        done(status == NVLShareViewController::SentStatus ? QDialog::Accepted : QDialog::Rejected);
    });

    // Window to controller.
    connect(m_titleField, &QLineEdit::textEdited, &controller, &NVLShareViewController::setItemTitle);
    // textEdited reports typing but not setText, so what showTitle and showLink write into the
    // fields is not sent back to the controller.
    connect(m_linkField, &QLineEdit::textEdited, &controller, &NVLShareViewController::setItemLinkString);
    connect(m_textView, &QPlainTextEdit::textChanged, this,
            [this] { m_controller.setItemDescription(m_textView->toPlainText()); });
    // activated comes from the user's choice and not from setCurrentIndex, so showing a row in
    // showSelectedFeed does not store it as a new pick.
    connect(m_feedPopUp, &QComboBox::activated, &controller, &NVLShareViewController::chooseFeedAtRow);
    connect(m_sendButton, &QPushButton::clicked, this, [this] {
        m_failureLabel->hide();
        m_controller.send();
    });
    connect(m_cancelButton, &QPushButton::clicked, &controller, &NVLShareViewController::cancel);

    // The controller may have been filled before the window existed, and those signals are gone,
    // so its state is fetched once here.
    showTitle();
    showLink();
    showSelectedFeed();
    updateButtons();
}

void NVLShareWindow::showTitle()
{
    // Each typed letter comes back here through itemTitleChanged. Setting the text again would
    // move the cursor to the end, so equal text is left alone.
    if (m_titleField->text() != m_controller.itemTitle()) {
        m_titleField->setText(m_controller.itemTitle());
    }
}

void NVLShareWindow::showLink()
{
    // While the user types, the field keeps their text (an address half typed makes no URL yet).
    if (!m_linkField->hasFocus() || m_linkField->text().isEmpty()) {
        // An empty field has no typing to lose, so it takes the link even while it has the focus.
        m_linkField->setText(m_controller.itemLinkString());
    }
}

void NVLShareWindow::showSelectedFeed()
{
    m_feedPopUp->setCurrentIndex(m_controller.selectedFeedRow());
}

void NVLShareWindow::updateButtons()
{
    // canSave says nothing about a running save, so both conditions are joined here. Cancel is
    // disabled as well, because the controller's cancel would not stop the save.
    const bool saving = m_controller.savingToCloud();
    m_sendButton->setEnabled(m_controller.canSave() && !saving);
    m_cancelButton->setEnabled(!saving);
}

void NVLShareWindow::showFailure(const QString& message)
{
    m_failureLabel->setText(message);
    m_failureLabel->show();
    updateButtons();
}

void NVLShareWindow::reject()
{
    // Escape and closing the window cancel, except while the record is being saved.
    if (m_controller.savingToCloud()) {
        return;
    }
    // The first Escape goes the long way round: cancel emits completed with CancelledStatus, the
    // slot in the constructor sets m_finished, and done closes the dialog as rejected.
    if (!m_finished) {
        m_controller.cancel();
        return;
    }
    QDialog::reject();
}

void NVLShareWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers a drop only if the drag was accepted on entry, so the same test as in dropEvent
    // is made here, with its result thrown away.
    if (ShareInput::fromMimeData(*event->mimeData())) {
        event->acceptProposedAction();
    }
}

void NVLShareWindow::dropEvent(QDropEvent* event)
{
    const std::optional<ShareInput> input = ShareInput::fromMimeData(*event->mimeData());
    if (!input) {
        return;
    }
    // A dropped page without a title leaves the present title in place, but one without a link
    // clears the address.
    m_controller.getTitleAndURL(*input);
    event->acceptProposedAction();
}
