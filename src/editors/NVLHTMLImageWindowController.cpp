/*
 * Runs a sheet that edits the fields of one image and turns them into a tag. m_fields is the
 * model: showSheetOnWindow fills it and the controls from an existing tag, commitEditing copies
 * the controls back, and htmlTag builds the result from it. m_window tells whether a sheet exists;
 * the control pointers are plain and belong to that dialog, so they may be used only while it is
 * set. Insert and Cancel close the dialog, and the close handler then runs the caller's
 * completion. A size fetch belongs to the controller, not the sheet, and can outlast it.
 */
#include "editors/NVLHTMLImageWindowController.h"

#include "editors/ImageDimensionsFetcher.h"
#include "editors/NVLSheetTextField.h"
#include "editors/SheetOptionsArea.h"
#include "widgets/Alert.h"
#include "widgets/Sheet.h"

#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

NVLHTMLImageWindowController::NVLHTMLImageWindowController(nvl::OperationQueue& queue, QObject* parent)
    : QObject(parent), m_fetcher(new ImageDimensionsFetcher(queue, this))
{
    // The fetcher's state drives the busy bar and the fetch button, so fetchDimensions need not
    // touch either.
    connect(m_fetcher, &ImageDimensionsFetcher::fetchingChanged, this, &NVLHTMLImageWindowController::updateFetching);
}

NVLHTMLImageWindowController::~NVLHTMLImageWindowController()
{
    // The dialog's parent is the host window, not this controller, so it would otherwise outlive
    // it. If the host has already destroyed it, the pointer is null and the delete does nothing.
    delete m_window;
}

void NVLHTMLImageWindowController::setAuthenticationPanel(NVLAuthenticationPanel* panel)
{
    m_fetcher->setAuthenticationPanel(panel);
}

void NVLHTMLImageWindowController::setSessionConfiguration(const nvl::HTTPSessionConfiguration& configuration)
{
    m_fetcher->setConfiguration(configuration);
}

bool NVLHTMLImageWindowController::isFetching() const
{
    return m_fetcher->isFetching();
}

// Returns the collapsible area and also sets m_toggleOptionsButton, which the caller places in the
// layout itself.
QWidget* NVLHTMLImageWindowController::buildOptions(QWidget* parent)
{
    m_optionsView = new SheetOptionsArea(parent);
    m_toggleOptionsButton = m_optionsView->disclosureButton();
    QWidget* content = m_optionsView->content();
    auto* options = new QFormLayout;
    options->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_titleField = new QLineEdit(content);
    m_titleField->setAccessibleName(tr("Title"));
    options->addRow(tr("Title:"), m_titleField);
    const auto makeDimension = [content](const QString& name) {
        auto* field = new QSpinBox(content);
        // The spin box shows its special text at the minimum, so 0 reads "Auto" and stands for no
        // given size.
        field->setRange(0, std::numeric_limits<int>::max());
        field->setSpecialValueText(tr("Auto"));
        field->setAccessibleName(name);
        return field;
    };
    m_widthField = makeDimension(tr("Width"));
    m_heightField = makeDimension(tr("Height"));
    m_fetchButton = new QPushButton(tr("Fetch Size"), content);
    // Push buttons in a dialog are auto-default. With the focus here, Return would start a fetch
    // instead of pressing Insert.
    m_fetchButton->setAutoDefault(false);
    m_progress = new QProgressBar(content);
    // An empty range makes the bar a busy indicator without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(content->fontMetrics().averageCharWidth() * 8);
    m_progress->setVisible(false);
    auto* size = new QHBoxLayout;
    size->addWidget(m_widthField);
    size->addWidget(new QLabel(QStringLiteral("×"), content));
    size->addWidget(m_heightField);
    size->addWidget(m_fetchButton);
    size->addWidget(m_progress);
    size->addStretch();
    options->addRow(tr("Size:"), size);
    m_floatControl = new QButtonGroup(content);
    m_floatControl->setExclusive(true);
    auto* floats = new QHBoxLayout;
    floats->setSpacing(0);
    const QStringList titles{tr("None"), tr("Left"), tr("Right")};
    for (int segment = 0; segment < titles.size(); ++segment) {
        auto* button = new QToolButton(content);
        button->setText(titles.at(segment));
        button->setAccessibleName(tr("Float %1").arg(titles.at(segment)));
        button->setCheckable(true);
        // The button's id is its segment number. commitEditing casts it to ImageFloat and
        // showSheetOnWindow looks the button up by it, so the titles must stay in the order of
        // that enum.
        m_floatControl->addButton(button, segment);
        floats->addWidget(button);
    }
    floats->addStretch();
    options->addRow(tr("Float:"), floats);
    m_optionsView->contentLayout()->addLayout(options);
    connect(m_fetchButton, &QPushButton::clicked, this, &NVLHTMLImageWindowController::fetchDimensions);
    return m_optionsView;
}

// Builds the controls empty; showSheetOnWindow fills them. A null parent gives a dialog without a
// host window.
void NVLHTMLImageWindowController::buildWindow(QWidget* parent)
{
    auto* dialog = new QDialog(parent != nullptr ? parent->window() : nullptr);
    dialog->setObjectName(QStringLiteral("imageSheet"));
    dialog->setWindowTitle(tr("Insert Image"));
    dialog->setAccessibleName(tr("Insert Image"));
    auto* layout = new QVBoxLayout(dialog);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_srcField = new NVLSheetTextField(5, dialog);
    m_srcField->setAccessibleName(tr("Image URL"));
    m_srcField->setPlaceholderText(QStringLiteral("https://"));
    m_altTextField = new NVLSheetTextField(5, dialog);
    m_altTextField->setAccessibleName(tr("Alternative Text"));
    m_altTextField->setPlaceholderText(tr("What the image shows"));
    form->addRow(tr("Image URL:"), m_srcField);
    form->addRow(tr("Alt Text:"), m_altTextField);
    layout->addLayout(form);

    // Has to come before the next line, as it creates the button added there.
    QWidget* options = buildOptions(dialog);
    layout->addWidget(m_toggleOptionsButton);
    layout->addWidget(options);

    auto* buttons = new QDialogButtonBox(dialog);
    // Titled buttons: the desktop theme's standard icons (a red cross on Cancel) would crowd them.
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    m_insertButton = buttons->addButton(tr("Insert"), QDialogButtonBox::AcceptRole);
    m_insertButton->setDefault(true);
    layout->addWidget(buttons);
    // Ties the dialog to its size hint, so it grows and shrinks with the options area and the user
    // cannot resize it. The address field's minimum width below therefore decides how wide the
    // sheet is.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_srcField->setMinimumWidth(dialog->fontMetrics().averageCharWidth() * 48);

    connect(m_srcField, &QPlainTextEdit::textChanged, this, &NVLHTMLImageWindowController::updateInsertButton);
    connect(m_altTextField, &QPlainTextEdit::textChanged, this, &NVLHTMLImageWindowController::updateInsertButton);
    connect(m_toggleOptionsButton, &QToolButton::clicked, this, &NVLHTMLImageWindowController::toggleOptions);
    // Goes through insertImage rather than straight to accept, so that the fields are committed
    // and checked before the sheet closes.
    connect(m_insertButton, &QPushButton::clicked, this, &NVLHTMLImageWindowController::insertImage);
    connect(buttons, &QDialogButtonBox::rejected, this, &NVLHTMLImageWindowController::cancelOperation);
    // Set last: the handlers that test m_window do nothing until every control exists.
    m_window = dialog;
}

// While a sheet is up, a second call is ignored and its completion is dropped without being
// called. Otherwise the fields are read from the tag first, then the dialog is built and filled.
void NVLHTMLImageWindowController::showSheetOnWindow(QWidget* parent, const NVLHTMLTag* existingTag,
                                                     std::function<void(int response)> completion)
{
    if (m_window) {
        return;
    }
    m_fields = HTMLSheetFields::imageFields(existingTag);
    buildWindow(parent);
    // Shows the attribute's own text, not the address parsed into m_fields.
    m_srcField->setText(existingTag != nullptr ? existingTag->attribute(QStringLiteral("src")) : QString());
    m_altTextField->setText(m_fields.altText);
    m_titleField->setText(m_fields.title);
    // The fields hold 64-bit numbers, the spin box an int. A negative width becomes 0, shown as
    // "Auto", and 3000000000 becomes 2147483647.
    m_widthField->setValue(int(std::clamp<qint64>(m_fields.width, 0, std::numeric_limits<int>::max())));
    m_heightField->setValue(int(std::clamp<qint64>(m_fields.height, 0, std::numeric_limits<int>::max())));
    m_floatControl->button(int(m_fields.floatSegment))->setChecked(true);
    // Opens the options as the previous sheet left them.
    m_optionsView->setOpen(m_optionsVisible);
    updateInsertButton();
    // A fetch begun in an earlier sheet may still be running, and the new controls must show that.
    updateFetching(isFetching());
    m_completion = std::move(completion);
    Sheet::open(m_window, [this](int result) {
        // Takes the completion out of the member before calling it, so it runs at most once and
        // the call may store a new one.
        std::function<void(int)> done = std::exchange(m_completion, nullptr);
        if (done) {
            done(result == QDialog::Accepted ? Inserted : Cancelled);
        }
    });
    m_srcField->setFocus(Qt::OtherFocusReason);
}

// Does nothing without a sheet, so the fields keep their last committed values.
void NVLHTMLImageWindowController::commitEditing()
{
    if (!m_window) {
        return;
    }
    m_fields.sourceURL = HTMLSheetFields::urlFromText(m_srcField->text());
    m_fields.altText = m_altTextField->text();
    m_fields.title = m_titleField->text();
    m_fields.width = m_widthField->value();
    m_fields.height = m_heightField->value();
    // checkedId is -1 when no button is checked; the max turns that into 0, the first segment.
    m_fields.floatSegment = HTMLSheetFields::ImageFloat(std::max(0, m_floatControl->checkedId()));
}

// With a sheet open this judges the text as typed, which is not yet in m_fields; without one it
// judges the committed fields.
bool NVLHTMLImageWindowController::canInsert() const
{
    if (m_window) {
        return !HTMLSheetFields::urlFromText(m_srcField->text()).isEmpty() && !m_altTextField->text().isEmpty();
    }
    return HTMLSheetFields::canInsertImage(m_fields);
}

// Reflects the last commit, not text still being typed. insertImage commits before it closes the
// sheet, so the tag is current when the completion runs.
NVLHTMLTag NVLHTMLImageWindowController::htmlTag() const
{
    return HTMLSheetFields::imageTag(m_fields, m_optionsVisible, m_useMarkdown);
}

void NVLHTMLImageWindowController::updateInsertButton()
{
    if (m_window) {
        m_insertButton->setEnabled(canInsert());
    }
}

// The button is disabled during a fetch, so the sheet cannot start a second one.
void NVLHTMLImageWindowController::updateFetching(bool fetching)
{
    if (m_window) {
        m_progress->setVisible(fetching);
        m_fetchButton->setEnabled(!fetching);
    }
}

// Commits first, because the check reads m_fields. The test is repeated here since the method is
// public and can be called while the Insert button is disabled.
void NVLHTMLImageWindowController::insertImage()
{
    commitEditing();
    if (!m_window || !HTMLSheetFields::canInsertImage(m_fields)) {
        return;
    }
    // A fetch still running finishes on its own; its size no longer reaches a sheet.
    m_window->accept();
}

// Stops the fetch before closing, and does so even when no sheet is up. The edits are not
// committed.
void NVLHTMLImageWindowController::cancelOperation()
{
    m_fetcher->cancel();
    if (m_window) {
        m_window->reject();
    }
}

void NVLHTMLImageWindowController::toggleOptions()
{
    // A click during the opening or closing animation is ignored.
    if (!m_window || m_optionsView->isAnimating()) {
        return;
    }
    // The flag is taken from the area's own state in the callback, not flipped here. htmlTag
    // passes it on, and the next sheet starts from it.
    m_optionsView->toggle([this] { m_optionsVisible = m_optionsView->isOpen(); });
}

// The signal goes out even when the sheet has closed in the meantime; the alert needs a sheet to
// attach to.
void NVLHTMLImageWindowController::showFetchAlert(const QString& message, const QString& informativeText)
{
    Q_EMIT fetchDidFail(message, informativeText);
    if (!m_window) {
        return;
    }
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("imageDimensionsAlert");
    alert.style = UserInteraction::AlertStyle::Warning;
    alert.message = message;
    alert.informativeText = informativeText;
    // An interaction object set by the owner takes the alert; without one it is shown directly.
    if (m_interaction != nullptr) {
        m_interaction->showAlert(alert, m_window, nullptr);
    } else {
        Alert::show(alert, m_window, nullptr);
    }
}

// Reads the address from the sheet if one is open, else from the last commit. An address that
// cannot be fetched ends in fetchDidFail alone; a fetch that was started and fails emits both
// fetchDidFail and fetchDidFinish(false).
void NVLHTMLImageWindowController::fetchDimensions()
{
    commitEditing();
    if (!HTMLSheetFields::canFetchDimensions(m_fields.sourceURL)) {
        showFetchAlert(tr("An HTTP or HTTPS URL is required."),
                       tr("Make sure the URL is located on a web server and try again."));
        return;
    }
    m_fetcher->fetch(m_fields.sourceURL, [this](const nvl::Result<QSize>& size) {
        if (!size) {
            showFetchAlert(tr("Couldn't fetch the image dimensions."), size.error().localizedDescription());
            Q_EMIT fetchDidFinish(false);
            return;
        }
        // The fields are set directly, so a size that arrives after the sheet has closed is still
        // kept. A 640 by 480 image sets width 640 and height 480 here, and in the spin boxes if a
        // sheet is open.
        m_fields.width = size->width();
        m_fields.height = size->height();
        if (m_window) {
            m_widthField->setValue(size->width());
            m_heightField->setValue(size->height());
        }
        Q_EMIT fetchDidFinish(true);
    });
}
