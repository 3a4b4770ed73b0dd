/*
 * Builds a toolbar whose actions carry their command as dynamic properties, and sends that command
 * to whichever editor was last plugged in with setTextView. Two independent refreshes keep the
 * controls current: validateVisibleItems sets what is enabled, from the focus and the command
 * target's answers, and updateForSelectedText sets what is checked, from the marks source. A click
 * goes through perform, which asks the target once more before it sends the command. Both
 * refreshes use the controls and action lists made in the constructor, so they may run only once
 * those exist.
 */
#include "editors/NVLFormatBarController.h"

#include "editors/NVLEditorTextView.h"
#include "editorscore/FormatBarRules.h"
#include "editorscore/NVLHTMLTag.h"
#include "platform/foundation/UserDefaults.h"
#include "text/MenuTitles.h"
#include "widgets/NVLIcons.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolButton>

namespace {

// The command a control sends, kept in its action.
const char* const CommandProperty = "nvlFormatBarCommand";
// Also read by updateForSelectedText, which works out a heading's level from it.
const char* const CommandTagProperty = "nvlFormatBarCommandTag";

// Overwrites the command in place. The triggered handlers read it back at the click, so an action
// can be given a new tag without being reconnected.
void setCommand(QAction* action, const QString& identifier, int tag)
{
    action->setProperty(CommandProperty, identifier);
    action->setProperty(CommandTagProperty, tag);
}

// An action that was given no command yields an empty identifier and tag 0.
CommandID commandOf(const QAction* action)
{
    return {action->property(CommandProperty).toString(), action->property(CommandTagProperty).toInt()};
}

} // namespace

// Every control has to be made before the first validateVisibleItems call near the end, because
// that method dereferences the heading button, the list button and the divider action without a
// null test.
NVLFormatBarController::NVLFormatBarController(nvl::UserDefaults& defaults, QWidget* parent)
    : QToolBar(tr("Format Bar"), parent), m_defaults(defaults), m_formatControl(new QToolButton(this)),
      m_headingMenu(new QMenu(this)), m_listMenu(new QMenu(this))
{
    setObjectName(QStringLiteral("formatBar"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);

    // The mode control always stays: it comes first, and the overflow takes the last items.
    m_formatControl->setObjectName(QStringLiteral("formatControl"));
    m_formatControl->setPopupMode(QToolButton::InstantPopup);
    m_formatControl->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_formatControl->setFocusPolicy(Qt::NoFocus);
    m_formatControl->setAccessibleName(tr("Editing Mode"));
    m_formatControl->setToolTip(tr("Editing Mode"));
    addWidget(m_formatControl);
    addSeparator();

    // The order of m_headingActions is the order of the levels, 1 to 6.
    for (int level = 1; level <= 6; ++level) {
        QAction* heading = m_headingMenu->addAction(tr("Heading &%1").arg(level));
        heading->setObjectName(QStringLiteral("heading%1").arg(level));
        heading->setCheckable(true);
        // headingTagCode counts from zero: Heading 1 passes 0 and Heading 6 passes 5.
        setCommand(heading, QStringLiteral("insertHTML"), FormatBarRules::headingTagCode(level - 1));
        connect(heading, &QAction::triggered, this, [this, heading] { perform(commandOf(heading)); });
        m_headingActions.append(heading);
    }
    m_headingControl = addMenuButton(QStringLiteral("headerControl"), tr("Heading"),
                                     QStringLiteral("format-text-heading"), m_headingMenu);

    const QList<std::pair<QString, QString>> styles{
        {tr("&Bold"), QStringLiteral("format-text-bold")},
        {tr("&Italic"), QStringLiteral("format-text-italic")},
        {tr("&Underline"), QStringLiteral("format-text-underline")},
        {tr("&Strikethrough"), QStringLiteral("format-text-strikethrough")}};
    const QStringList names{QStringLiteral("bold"), QStringLiteral("italic"), QStringLiteral("underline"),
                            QStringLiteral("strikethrough")};
    // The position in this list is the style's segment number: 0 bold, 1 italic, 2 underline, 3
    // strikethrough. retagFontStyles and the fontStyles marks use the same numbering, so the three
    // must be reordered together.
    for (qsizetype segment = 0; segment < styles.size(); ++segment) {
        m_fontStyleActions.append(
            addCommandAction(names.at(segment), styles.at(segment).first, styles.at(segment).second));
    }
    // The style actions have no command until this call; addCommandAction leaves that to its
    // caller.
    retagFontStyles();

    const QStringList listTitles{tr("&No List"), tr("&Bulleted List"), tr("Nu&mbered List")};
    // List tags count from one, the titles from zero. The loop relies on listCommand giving a
    // command for each of the tags 1 to 3.
    for (int tag = 1; tag <= 3; ++tag) {
        QAction* entry = m_listMenu->addAction(listTitles.at(tag - 1));
        entry->setObjectName(QStringLiteral("list%1").arg(tag));
        entry->setCheckable(true);
        const std::optional<FormatBarRules::ListCommand> command = FormatBarRules::listCommand(tag);
        setCommand(entry, command->identifier, command->tag);
        connect(entry, &QAction::triggered, this, [this, entry] { perform(commandOf(entry)); });
        m_listActions.append(entry);
    }
    m_listControl =
        addMenuButton(QStringLiteral("listControl"), tr("Lists"), QStringLiteral("format-list-unordered"), m_listMenu);

    m_dividerAction =
        addCommandAction(QStringLiteral("divider"), tr("Horizontal &Rule"), QStringLiteral("insert-horizontal-rule"));
    // The rule's tag depends on no preference, so it is set once here, unlike those of the font
    // styles.
    setCommand(m_dividerAction, QStringLiteral("insertHTML"), NVLHTMLTag::RuleCode);

    // Bold and italic follow the preferred tags at once.
    m_boldObservation =
        m_defaults.observe(FormatBarRules::PreferredBoldTagKey, [this](const QVariant&) { retagFontStyles(); });
    // Either observer rereads both preferences, so the value it is handed is not needed.
    m_italicObservation =
        m_defaults.observe(FormatBarRules::PreferredItalicTagKey, [this](const QVariant&) { retagFontStyles(); });

    // The editor's focus decides; the editor's own signals cover selection and typing changes.
    connect(qApp, &QApplication::focusChanged, this, &NVLFormatBarController::validateVisibleItems);
    // As wide as its longest name, so that the controls after it stay put when the mode changes.
    int widest = 0;
    // Measures each of the four mode names by showing it for a moment, which leaves the label of
    // mode 3 behind.
    for (int mode = 0; mode <= 3; ++mode) {
        m_formatControl->setText(FormatBarRules::formatString(mode));
        widest = qMax(widest, m_formatControl->sizeHint().width());
    }
    m_formatControl->setMinimumWidth(widest);
    // Puts the label right again after the measuring loop.
    setItemEditingMode(0);
    validateVisibleItems();
}

NVLFormatBarController::~NVLFormatBarController()
{
    // QObject drops connections only in its own destructor, after this class's members are gone.
    // Destroying the child widgets can move the focus before that, and the slot would then run on
    // dead members.
    disconnect(qApp, &QApplication::focusChanged, this, &NVLFormatBarController::validateVisibleItems);
}

// Used where one button opens a menu of commands. The button itself sends nothing; the menu's
// entries do.
QToolButton* NVLFormatBarController::addMenuButton(const QString& name, const QString& text, const QString& iconName,
                                                   QMenu* menu)
{
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setIcon(NVLIcons::icon(iconName));
    button->setText(text);
    button->setToolTip(MenuTitles::withoutMnemonic(text));
    button->setAccessibleName(MenuTitles::withoutMnemonic(text));
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    // A button that took the focus on a click would take it from the editor, and editorHasFocus
    // would then be false just when perform needs it.
    button->setFocusPolicy(Qt::NoFocus);
    addWidget(button);
    return button;
}

// The caller still has to give the action its command with setCommand.
QAction* NVLFormatBarController::addCommandAction(const QString& name, const QString& text, const QString& iconName)
{
    QAction* action = addAction(NVLIcons::icon(iconName), text);
    action->setObjectName(name);
    // The title's letter serves the menus that share the action; what is read and hovered has none.
    action->setToolTip(MenuTitles::withoutMnemonic(text));
    connect(action, &QAction::triggered, this, [this, action] { perform(commandOf(action)); });
    // The toolbar makes the button for an action itself, so it has to be looked up before its
    // focus policy can be set.
    if (QWidget* button = widgetForAction(action)) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAccessibleName(MenuTitles::withoutMnemonic(text));
    }
    return action;
}

// Runs once during construction and again whenever the bold or italic preference changes. All four
// segments are recomputed.
void NVLFormatBarController::retagFontStyles()
{
    const nvl::UserDefaults& defaults = m_defaults;
    const int bold = defaults.value(FormatBarRules::PreferredBoldTagKey).toInt();
    const int italic = defaults.value(FormatBarRules::PreferredItalicTagKey).toInt();
    for (qsizetype segment = 0; segment < m_fontStyleActions.size(); ++segment) {
        const std::optional<int> code = FormatBarRules::fontStyleTagCode(int(segment), bold, italic);
        // A segment without a code gets tag 0, and the command target is then asked about that tag
        // like any other.
        setCommand(m_fontStyleActions.at(segment), QStringLiteral("insertHTML"), code.value_or(0));
    }
}

// The command target is held as a plain pointer, while the editor is tracked by a QPointer. The
// target is used only while the editor exists and has the focus, so it must live at least as long
// as that widget. The marks source is left as it was; a switch to another editor needs
// setMarksSource too.
void NVLFormatBarController::setTextView(QWidget* editor, CommandTarget* commands, NVLEditorTextView* updates)
{
    // Without this the previous editor's signals would go on refreshing the bar.
    for (const QMetaObject::Connection& connection : std::as_const(m_editorConnections)) {
        disconnect(connection);
    }
    m_editorConnections.clear();
    m_editor = editor;
    m_commands = commands;
    m_updates = updates;
    if (updates) {
        // A hidden bar skips the work, which otherwise runs at every selection or typing change.
        const auto changed = [this] {
            if (isVisible()) {
                updateForSelectedText();
                validateVisibleItems();
            }
        };
        m_editorConnections.append(connect(updates, &NVLEditorTextView::updateFontPanel, this, changed));
        m_editorConnections.append(connect(updates, &NVLEditorTextView::updateRuler, this, changed));
    }
    updateForSelectedText();
    validateVisibleItems();
}

// Changes the label and refreshes the enabled states; the editor itself is not switched from here.
void NVLFormatBarController::setItemEditingMode(int mode)
{
    m_itemEditingMode = mode;
    m_formatControl->setText(formatString());
    validateVisibleItems();
}

QString NVLFormatBarController::formatString() const
{
    return FormatBarRules::formatString(m_itemEditingMode);
}

void NVLFormatBarController::setFormatMenu(QMenu* menu)
{
    // The button does not take ownership of the menu, so its owner has to keep it alive.
    m_formatControl->setMenu(menu);
}

// False once the editor is destroyed, as the QPointer is then null. The focus must be on the
// editor widget itself; a focused child of it does not count.
bool NVLFormatBarController::editorHasFocus() const
{
    // The window's focus widget, so that the answer holds while another window is active too.
    return m_editor && m_editor->window()->focusWidget() == m_editor;
}

void NVLFormatBarController::validateVisibleItems()
{
    const bool focused = editorHasFocus() && m_commands;
    // The target is asked only when focused is true, which also guarantees that m_commands is not
    // null. Otherwise the rule gets an empty answer.
    const auto enabled = [&](const QAction* action) {
        return FormatBarRules::controlEnabled(focused,
                                              focused ? m_commands->validateCommand(commandOf(action)) : std::nullopt);
    };
    // A menu button stays enabled as long as one of its entries is: if just Heading 3 is accepted,
    // the menu still opens.
    bool anyHeading = false;
    for (QAction* heading : std::as_const(m_headingActions)) {
        heading->setEnabled(enabled(heading));
        anyHeading = anyHeading || heading->isEnabled();
    }
    m_headingControl->setEnabled(anyHeading);
    for (QAction* style : std::as_const(m_fontStyleActions)) {
        style->setEnabled(enabled(style));
    }
    bool anyList = false;
    for (QAction* entry : std::as_const(m_listActions)) {
        entry->setEnabled(enabled(entry));
        anyList = anyList || entry->isEnabled();
    }
    m_listControl->setEnabled(anyList);
    m_dividerAction->setEnabled(enabled(m_dividerAction));
}

// An empty function is allowed and clears the marks.
void NVLFormatBarController::setMarksSource(std::function<Marks()> source)
{
    m_marks = std::move(source);
    updateForSelectedText();
}

void NVLFormatBarController::updateForSelectedText()
{
    // The source is called only while the editor exists; otherwise the default marks stand in,
    // with no levels, styles or lists.
    const Marks marks = m_marks && m_editor ? m_marks() : Marks();
    const bool styled = bool(m_marks) && m_editor;
    for (QAction* heading : std::as_const(m_headingActions)) {
        // Turns the tag code back into a level: with heading codes starting at 200, code 203 gives
        // 203 - 200 + 1 = 4.
        const FormatBarRules::Mark mark = FormatBarRules::headingMark(
            heading->property(CommandTagProperty).toInt() - NVLHTMLTag::Heading1Code + 1, marks.headingLevels);
        // An entry is either checked or not, so every mark other than Off shows as checked.
        heading->setChecked(mark != FormatBarRules::Mark::Off);
    }
    for (qsizetype segment = 0; segment < m_fontStyleActions.size(); ++segment) {
        QAction* style = m_fontStyleActions.at(segment);
        // The styles show their state only where the text has styled runs.
        style->setCheckable(styled);
        // The default covers a fontStyles list shorter than four, such as the empty one of default
        // marks.
        style->setChecked(styled && marks.fontStyles.value(segment, false));
    }
    for (QAction* entry : std::as_const(m_listActions)) {
        const int tag = int(m_listActions.indexOf(entry)) + 1;
        // Tag 1 is "No List", 2 bulleted, 3 numbered. "No List" needs both flags false, and a
        // selection holding both kinds checks entries 2 and 3 together. Without a marks source not
        // even "No List" is checked.
        const bool on = styled && (tag == 1   ? !marks.bulletedList && !marks.numberedList
                                   : tag == 2 ? marks.bulletedList
                                              : marks.numberedList);
        entry->setChecked(on);
    }
}

// Checks again at the moment of the click, since the focus or the editor's answer may have changed
// since the last refresh.
void NVLFormatBarController::perform(const CommandID& command)
{
    // The answer is an optional, and comparing it with true turns away both false and no answer.
    if (!m_commands || !editorHasFocus() || m_commands->validateCommand(command) != true) {
        return;
    }
    m_commands->performCommand(command);
    // The command may have changed what the editor accepts next.
    validateVisibleItems();
}
