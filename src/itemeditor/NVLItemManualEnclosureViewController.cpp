/*
 * Lets a person edit an enclosure's address, type and length by hand and keeps three text fields
 * in step with the values of the shared EnclosureEditor. Typed text stays in its field, marked as
 * modified, until editing finishes or commitEditing runs; it is then written through the setters,
 * and the editor's change signals lead back to showValues. The modified flag decides who wins: a
 * field that carries it is not overwritten by the model. Errors take a separate path, from an
 * observation of the item to one button per field and a shared popover that offers to probe the
 * file. Menu commands first commit the typed text and then pass through validateCommand and
 * performCommand, which leave to the base class what they do not handle.
 */
#include "itemeditor/NVLItemManualEnclosureViewController.h"

#include "itemeditorcore/EnclosureDrops.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/NVLIcons.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

namespace {

// Each key serves twice: it looks up the message in the enclosure's errors and it begins the
// object name of the field's error button.
const QString UrlErrorKey = QStringLiteral("url");
const QString TypeErrorKey = QStringLiteral("type");
const QString LengthErrorKey = QStringLiteral("length");

} // namespace

NVLItemManualEnclosureViewController::NVLItemManualEnclosureViewController(NVLFeedItem* item, nvl::Clock& clock,
                                                                           const EditorServices& services,
                                                                           EnclosureProbeNotifier& probes,
                                                                           QWidget* parent)
    : NVLItemEnclosureViewController(item, services, probes, parent), m_box(new NVLEnclosureBox(this)),
      m_urlField(new NVLFileDropTextField(m_box)), m_typeField(new NVLEditorTextField(clock, m_box)),
      m_lengthField(new QLineEdit(m_box)), m_urlPopUpButton(new QToolButton(m_box)), m_urlMenu(new QMenu(this)),
      m_stopButton(new QToolButton(m_box))
{
    setObjectName(QStringLiteral("manualEnclosureEditor"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_box);
    // The box asks this object about dropped files through the delegate calls that the base class
    // implements.
    m_box->setDelegate(this);
    auto* grid = new QGridLayout(m_box);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);

    const auto label = [this](const QString& text, QWidget* buddy) {
        auto* made = new QLabel(text, m_box);
        made->setBuddy(buddy);
        made->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return made;
    };
    m_urlField->setObjectName(QStringLiteral("enclosureURLField"));
    m_urlField->setAccessibleName(tr("Enclosure URL"));
    m_urlField->setPlaceholderText(tr("https://example.com/episode.mp3 — or drop a file"));
    m_urlField->setFileDropDelegate(this);
    m_typeField->setObjectName(QStringLiteral("enclosureTypeField"));
    m_typeField->setAccessibleName(tr("Enclosure Type"));
    m_typeField->setPlaceholderText(tr("audio/mpeg"));
    m_typeField->setCompletionDelegate(this);
    m_lengthField->setObjectName(QStringLiteral("enclosureLengthField"));
    m_lengthField->setAccessibleName(tr("Enclosure Length"));
    m_lengthField->setPlaceholderText(tr("0"));
    // Thirteen digits set the greatest width of the length field, measured in the current font.
    m_lengthField->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000000000")));

    m_urlPopUpButton->setObjectName(QStringLiteral("enclosureURLPopUpButton"));
    m_urlPopUpButton->setAccessibleName(tr("Enclosure Commands"));
    m_urlPopUpButton->setToolTip(m_urlPopUpButton->accessibleName());
    m_urlPopUpButton->setArrowType(Qt::DownArrow);
    m_urlPopUpButton->setAutoRaise(true);
    m_urlPopUpButton->setPopupMode(QToolButton::InstantPopup);
    m_urlPopUpButton->setMenu(m_urlMenu);
    m_urlMenu->setObjectName(QStringLiteral("enclosureURLMenu"));
    using EnclosureEditing::Command;
    const auto addCommand = [this](Command command, const QString& title) {
        QAction* action = m_urlMenu->addAction(title);
        // The object name carries the command's identifier, which urlPopUpButtonWillPopUp reads
        // back to validate the action. Renaming an action would cut it off from its command.
        action->setObjectName(EnclosureEditing::commandIdentifier(command));
        connect(action, &QAction::triggered, this,
                [this, command] { performCommand({EnclosureEditing::commandIdentifier(command)}); });
    };
    addCommand(Command::FetchFromWeb, tr("Fetch From Web"));
    addCommand(Command::FetchFromFile, tr("Fetch From File…"));
    m_urlMenu->addSeparator();
    addCommand(Command::ChooseFile, tr("Choose File to Upload…"));
    addCommand(Command::Download, tr("Download File…"));
    m_urlMenu->addSeparator();
    addCommand(Command::CopyURL, tr("Copy Enclosure URL"));
    // The actions are enabled or disabled just before the menu opens, so their state need not be
    // tracked while it is closed.
    connect(m_urlMenu, &QMenu::aboutToShow, this, &NVLItemManualEnclosureViewController::urlPopUpButtonWillPopUp);

    m_stopButton->setObjectName(QStringLiteral("stopFetchingButton"));
    m_stopButton->setIcon(NVLIcons::icon(QStringLiteral("process-stop")));
    m_stopButton->setAutoRaise(true);
    m_stopButton->setAccessibleName(tr("Stop Fetching Attributes"));
    m_stopButton->setToolTip(m_stopButton->accessibleName());
    m_stopButton->hide();

    grid->addWidget(label(tr("URL:"), m_urlField), 0, 0);
    // The address spans columns 1 to 3, above the type, its error button and the length row, so
    // the error and menu buttons of the first row sit in columns 4 and 5.
    grid->addWidget(m_urlField, 0, 1, 1, 3);
    grid->addWidget(makeErrorButton(UrlErrorKey, tr("URL")), 0, 4);
    grid->addWidget(m_urlPopUpButton, 0, 5);
    grid->addWidget(label(tr("Type:"), m_typeField), 1, 0);
    grid->addWidget(m_typeField, 1, 1);
    grid->addWidget(makeErrorButton(TypeErrorKey, tr("Type")), 1, 2);
    auto* lengthRow = new QHBoxLayout;
    lengthRow->addWidget(label(tr("Length:"), m_lengthField));
    lengthRow->addWidget(m_lengthField);
    lengthRow->addWidget(makeErrorButton(LengthErrorKey, tr("Length")));
    grid->addLayout(lengthRow, 1, 3);
    grid->addWidget(m_stopButton, 1, 5);
    grid->setColumnStretch(1, 1);
    // textChanged also fires for text set by the program, so the widths follow both typing and
    // values from the model.
    for (QLineEdit* field :
         {static_cast<QLineEdit*>(m_urlField), static_cast<QLineEdit*>(m_typeField), m_lengthField}) {
        connect(field, &QLineEdit::textChanged, this, &NVLItemManualEnclosureViewController::fitFieldsToValues);
    }

    // editingFinished also comes when the field merely loses the focus. Only typing sets the
    // modified flag, so an untouched field writes no change to the model.
    connect(m_urlField, &QLineEdit::editingFinished, this, [this] {
        if (m_urlField->isModified()) {
            // The flag goes down before the value is written, because showValues skips a modified
            // field and could not show the address as it was stored.
            m_urlField->setModified(false);
            setUrl(EnclosureEditing::urlFromText(m_urlField->text()));
        }
    });
    // A cleared address is stored at once and shows its error while the person is still typing.
    connect(m_urlField, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.isEmpty() && enclosure()) {
            // With the flag already down, the later editingFinished does not write the empty
            // address a second time.
            m_urlField->setModified(false);
            setUrl(QUrl());
            // Validating now updates the errors without waiting for the field to lose the focus.
            enclosure()->validate();
        }
    });
    connect(m_typeField, &QLineEdit::editingFinished, this, [this] {
        if (m_typeField->isModified()) {
            m_typeField->setModified(false);
            // Surrounding blanks are dropped, so " audio/mpeg " is stored as "audio/mpeg".
            setType(m_typeField->text().trimmed());
        }
    });
    connect(m_lengthField, &QLineEdit::editingFinished, this, [this] {
        if (!m_lengthField->isModified()) {
            return;
        }
        m_lengthField->setModified(false);
        if (const std::optional<qint64> length = EnclosureEditing::lengthFromText(m_lengthField->text())) {
            setLength(*length);
        }
        // Text that gives no length is not stored. As the flag is already down, this call puts the
        // model's length back in the field.
        showValues();
    });
    connect(m_stopButton, &QToolButton::clicked, this, &NVLItemManualEnclosureViewController::stopFetchingAttributes);
    connect(&editor(), &EnclosureEditor::urlChanged, this, &NVLItemManualEnclosureViewController::showValues);
    connect(&editor(), &EnclosureEditor::typeChanged, this, &NVLItemManualEnclosureViewController::showValues);
    connect(&editor(), &EnclosureEditor::lengthChanged, this, &NVLItemManualEnclosureViewController::showValues);
    connect(&editor(), &EnclosureEditor::fetchInProgressChanged, m_stopButton, &QWidget::setVisible);
    // The observation needs the item's context. Without one, the errors are read just once, by the
    // call at the end of this constructor.
    if (nvl::ManagedObjectContext* context = item->managedObjectContext()) {
        m_observations.push_back(context->observe(item, QStringLiteral("enclosure.errors"), [this] { showErrors(); }));
    }
    // No signal has announced the starting values, so fields and error buttons are filled by hand
    // here. The error buttons must exist by now, since showErrors walks the map that
    // makeErrorButton fills.
    showValues();
    showErrors();
}

NVLItemManualEnclosureViewController::~NVLItemManualEnclosureViewController() = default;

// Adds to the base version the click and the entry in m_errorButtons that showErrors and showError
// rely on. The key "url" gives a button named "urlErrorButton". The key is captured by value
// because the click comes long after this call.
QToolButton* NVLItemManualEnclosureViewController::makeErrorButton(const QString& key, const QString& label)
{
    QToolButton* button = NVLItemEnclosureViewController::makeErrorButton(key + QStringLiteral("ErrorButton"),
                                                                          tr("Error for %1").arg(label), m_box);
    connect(button, &QToolButton::clicked, this, [this, key] { showError(key); });
    m_errorButtons.insert(key, button);
    return button;
}

// An unknown key gives null.
QToolButton* NVLItemManualEnclosureViewController::errorButton(const QString& key) const
{
    return m_errorButtons.value(key);
}

// The fields show the model's values unless the person is typing into them.
void NVLItemManualEnclosureViewController::showValues()
{
    // setText clears the modified flag, so without this test a model change would both replace the
    // typed text and keep it from being committed.
    if (!m_urlField->isModified()) {
        const QString text = url().toString();
        // Setting equal text again would still move the caret to the end, so it is left alone.
        if (m_urlField->text() != text) {
            m_urlField->setText(text);
        }
    }
    if (!m_typeField->isModified() && m_typeField->text() != type()) {
        m_typeField->setText(type());
    }
    if (!m_lengthField->isModified()) {
        // A length of zero or less shows as an empty field, where the placeholder "0" appears.
        m_lengthField->setText(length() > 0 ? QString::number(length()) : QString());
    }
    // Needed even when no text changed, as textChanged then does not fire.
    fitFieldsToValues();
}

void NVLItemManualEnclosureViewController::fitFieldsToValues()
{
    // Each field asks for the width of its whole value, so that the row grows (or, beside the
    // episode artwork, goes below it) rather than cutting "application/octet-stream" short.
    const auto fit = [](QLineEdit* field, int limit) {
        // An empty field is measured by its placeholder, so the hint is not cut off either.
        const QString shown = field->text().isEmpty() ? field->placeholderText() : field->text();
        QStyleOptionFrame option;
        option.initFrom(field);
        option.lineWidth =
            field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
        const QMargins margins = field->textMargins();
        const int textWidth = field->fontMetrics().horizontalAdvance(shown) + margins.left() + margins.right();
        // The style is asked for the full width around the text, and the text is taken off again
        // to leave the frame alone. If 100 pixels of text give 108, the frame is 8 and 14 is
        // passed on.
        const int frame =
            field->style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(textWidth, 0), field).width() -
            textWidth;
        // The line edit's own inner margin, which the style does not count, and the caret.
        field->setMinimumWidth(EnclosureEditing::fieldWidthForValue(textWidth, frame + 6, limit));
    };
    // The address can be very long, so it gets a limit of 48 times the width of an "x": 336 pixels
    // when that letter is 7 wide.
    fit(m_urlField, fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
    fit(m_typeField, 0);
    fit(m_lengthField, 0);
}

void NVLItemManualEnclosureViewController::showErrors()
{
    // Without an enclosure the map is empty, which hides every error button.
    const QVariantMap errors = enclosure() ? enclosure()->errors() : QVariantMap();
    for (auto it = m_errorButtons.cbegin(); it != m_errorButtons.cend(); ++it) {
        // A key missing from the errors reads as an empty string, so a field without an entry
        // counts as free of errors.
        it.value()->setVisible(!errors.value(it.key()).toString().isEmpty());
    }
    // The popover keeps the key it was last shown for, so its message follows the model while it
    // is open.
    if (m_errorPopover && !m_popoverKey.isEmpty()) {
        m_errorPopover->setTitle(errors.value(m_popoverKey).toString());
    }
}

// Builds the popover on first use and returns the same one afterwards. The two fetch buttons are
// created here as well, so showError has to call this before it touches them.
NVLItemEditorErrorPopoverController* NVLItemManualEnclosureViewController::errorPopoverController()
{
    if (!m_errorPopover) {
        m_errorPopover = new NVLItemEditorErrorPopoverController(this);
        m_errorPopover->setObjectName(QStringLiteral("manualEnclosureErrorPopover"));
        m_fetchFromWebErrorButton =
            makePopoverButton(tr("Fetch From Web"), QStringLiteral("popoverFetchFromWebButton"), m_errorPopover);
        m_fetchFromFileErrorButton =
            makePopoverButton(tr("Fetch From File…"), QStringLiteral("popoverFetchFromFileButton"), m_errorPopover);
        connect(m_fetchFromWebErrorButton, &QToolButton::clicked, this, [this] {
            // The popover closes before the fetch starts, so it does not stay over a file dialog
            // or show a message the probe may replace.
            m_errorPopover->hide();
            fetchAttributesFromWeb();
        });
        connect(m_fetchFromFileErrorButton, &QToolButton::clicked, this, [this] {
            m_errorPopover->hide();
            fetchAttributesFromFile();
        });
        m_errorPopover->addCustomView(m_fetchFromWebErrorButton);
        m_errorPopover->addCustomView(m_fetchFromFileErrorButton);
    }
    return m_errorPopover;
}

void NVLItemManualEnclosureViewController::showError(const QString& key)
{
    NVLItemEditorErrorPopoverController* popover = errorPopoverController();
    // showErrors reads this key to refresh the title, so it changes together with the title set
    // below.
    m_popoverKey = key;
    popover->setTitle(enclosure() ? enclosure()->errors().value(key).toString() : QString());
    // Probing cannot mend an address; it mends a type or a length.
    const bool repairable = key != UrlErrorKey;
    m_fetchFromWebErrorButton->setVisible(repairable);
    m_fetchFromFileErrorButton->setVisible(repairable);
    // For a key without a button there is nothing to point at, and the popover is not shown.
    if (QToolButton* button = m_errorButtons.value(key)) {
        popover->showRelativeToButton(button);
    }
}

// Writes what is still being typed, for callers that need the model up to date before the focus
// moves. The fields go one at a time: if storing the address runs showValues, a typed type or
// length still has its flag and survives until its own turn. A length that cannot be read is
// dropped and the stored one shown again, so the result is always ok.
nvl::Result<void> NVLItemManualEnclosureViewController::commitEditing()
{
    if (m_urlField->isModified()) {
        m_urlField->setModified(false);
        setUrl(EnclosureEditing::urlFromText(m_urlField->text()));
    }
    if (m_typeField->isModified()) {
        m_typeField->setModified(false);
        setType(m_typeField->text().trimmed());
    }
    if (m_lengthField->isModified()) {
        m_lengthField->setModified(false);
        if (const std::optional<qint64> typed = EnclosureEditing::lengthFromText(m_lengthField->text())) {
            setLength(*typed);
        }
    }
    showValues();
    return nvl::ok();
}

// Taking all three flags down first lets showValues replace the typed text with the model's
// values; nothing is written to the model.
void NVLItemManualEnclosureViewController::discardEditing()
{
    m_urlField->setModified(false);
    m_typeField->setModified(false);
    m_lengthField->setModified(false);
    showValues();
}

void NVLItemManualEnclosureViewController::urlPopUpButtonWillPopUp()
{
    // The commands act on the address just typed.
    (void)commitEditing();
    // The list includes the separators, which carry no command name. An action for which
    // validateCommand gives no answer keeps its present state.
    for (QAction* action : m_urlMenu->actions()) {
        if (const std::optional<bool> enabled = validateCommand({action->objectName()})) {
            action->setEnabled(*enabled);
        }
    }
}

void NVLItemManualEnclosureViewController::fetchAttributesFromWeb()
{
    (void)commitEditing();
    // The address is read from the enclosure after the commit, so it is the one just typed. A
    // second fetch does not start while one is running.
    if (enclosure() && !enclosure()->url().isEmpty() && !isFetchInProgress()) {
        fetchAttributesFromURL(enclosure()->url());
    }
}

void NVLItemManualEnclosureViewController::fetchAttributesFromFile()
{
    // One dialog at a time: a repeated command brings the open one to the front.
    if (m_fetchDialog) {
        m_fetchDialog->raise();
        return;
    }
    auto* dialog = new QFileDialog(window(), tr("Choose a local copy of the enclosure file"));
    m_fetchDialog = dialog;
    dialog->setObjectName(QStringLiteral("fetchFromFileDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, tr("Choose"));
    dialog->setWindowModality(Qt::WindowModal);
    if (enclosure() && !enclosure()->url().fileName().isEmpty()) {
        dialog->selectFile(enclosure()->url().fileName());
    }
    // deleteLater waits for the event loop, so the other handlers of the same closing still run
    // with a live dialog.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    // Chosen or cancelled, the dialog is forgotten here. Otherwise the next command would raise a
    // closed dialog instead of opening a new one.
    connect(dialog, &QDialog::finished, this, [this] { m_fetchDialog = nullptr; });
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        // The file only supplies the attributes: no upload, the address stays.
        if (!file.isEmpty() && EnclosureDrops::canUploadEnclosureFile(QUrl::fromLocalFile(file))) {
            fetchAttributesFromURL(QUrl::fromLocalFile(file));
        }
    });
    // open returns at once, and the choice arrives later through fileSelected.
    dialog->open();
}

// Ends the in-progress state, which the stop button's visibility follows through
// fetchInProgressChanged, and cancels the editor's operations.
void NVLItemManualEnclosureViewController::stopFetchingAttributes()
{
    setFetchInProgress(false);
    editor().cancelOperations();
}

std::optional<bool> NVLItemManualEnclosureViewController::validateCommand(const CommandID& command) const
{
    using EnclosureEditing::Command;
    const std::optional<Command> known = EnclosureEditing::commandForIdentifier(command.identifier);
    // Only the three fetch commands are judged here. Any other identifier, known or not, goes to
    // the base class, which may also give no answer.
    if (known &&
        (*known == Command::FetchFromWeb || *known == Command::FetchFromFile || *known == Command::StopFetching)) {
        return EnclosureEditing::isEnabled(*known, editorState());
    }
    return NVLItemEnclosureViewController::validateCommand(command);
}

void NVLItemManualEnclosureViewController::performCommand(const CommandID& command)
{
    using EnclosureEditing::Command;
    const std::optional<Command> known = EnclosureEditing::commandForIdentifier(command.identifier);
    // The state is checked again at this point because a command need not come from the menu, and
    // the state may have changed since the menu opened.
    if (known && !EnclosureEditing::isEnabled(*known, editorState())) {
        return;
    }
    // RemoveUpload has no case below, so it stands in for an unknown identifier and leads to the
    // default branch. The base class still receives the original command, not the substitute.
    switch (known.value_or(Command::RemoveUpload)) {
    case Command::FetchFromWeb:
        fetchAttributesFromWeb();
        return;
    case Command::FetchFromFile:
        fetchAttributesFromFile();
        return;
    case Command::StopFetching:
        stopFetchingAttributes();
        return;
    default:
        NVLItemEnclosureViewController::performCommand(command);
    }
}

bool NVLItemManualEnclosureViewController::fileDropFieldShouldAcceptFileURLs(NVLFileDropTextField* field,
                                                                             const QList<QUrl>& fileURLs)
{
    Q_UNUSED(field);
    // An enclosure has a single file, so a drop of two is refused as a whole rather than cut down
    // to the first.
    return fileURLs.size() == 1 && EnclosureDrops::canUploadEnclosureFile(fileURLs.first());
}

bool NVLItemManualEnclosureViewController::fileDropFieldAcceptFileURLs(NVLFileDropTextField* field,
                                                                       const QList<QUrl>& fileURLs)
{
    Q_UNUSED(field);
    // The test for an empty list comes first because first() requires an element. The result is
    // that of the upload, so a refusal by the model also refuses the drop.
    return !fileURLs.isEmpty() && uploadEnclosureFile(fileURLs.first());
}

QStringList NVLItemManualEnclosureViewController::completionsForTextField(NVLEditorTextField* field)
{
    // Only the type field gets suggestions, and only while autocompletion is on.
    if (field != m_typeField || !autocompletes()) {
        return {};
    }
    // When the item has no answer for the key path, the result is an empty list.
    return item()->completionsForKeyPath(QStringLiteral("enclosure.type")).value_or(QStringList());
}
