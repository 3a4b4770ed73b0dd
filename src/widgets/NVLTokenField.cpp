/*
 * Shows a list of strings as chips, followed by a line edit for typing the next one. The token
 * list is the state that counts: a change to it ends in rebuildChips, which deletes the chip
 * widgets, makes new ones and has layoutRows place them. Typed text goes through commitText, which
 * asks the owner's function for the token and passes it to addToken; a chip's button and Backspace
 * go through removeTokenAt. Only addToken and removeTokenAt emit tokensChanged, so a caller of
 * setTokens gets no echo.
 */
#include "widgets/NVLTokenField.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QStringListModel>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

#include <algorithm>

namespace {

// A token: its name on a rounded chip, with a button that removes it.
class TokenChip final : public QWidget {
public:
    TokenChip(const QString& text, QWidget* parent) : QWidget(parent), m_text(text), m_remove(new QToolButton(this))
    {
        setObjectName(QStringLiteral("token"));
        setAccessibleName(text);
        m_remove->setObjectName(QStringLiteral("removeTokenButton"));
        m_remove->setAutoRaise(true);
        m_remove->setText(QStringLiteral("×"));
        m_remove->setToolTip(NVLTokenField::tr("Remove “%1”").arg(text));
        m_remove->setAccessibleName(m_remove->toolTip());
        // If a click took the focus, the line edit would get FocusOut and eventFilter would commit
        // half-typed text as a token.
        m_remove->setFocusPolicy(Qt::NoFocus);
        m_remove->setCursor(Qt::ArrowCursor);
        const int height = fontMetrics().height() + 4;
        m_remove->setFixedSize(height - 2, height - 2);
        // The size is fixed here from the current font and text, which is why changeEvent replaces
        // the chips instead of resizing them. It has to come before the move below, which reads
        // width().
        setFixedSize(sizeHint());
        m_remove->move(width() - m_remove->width() - 1, 1);
    }

    QToolButton* removeButton() const { return m_remove; }
    QString text() const { return m_text; }

    QSize sizeHint() const override
    {
        const int height = fontMetrics().height() + 4;
        // Half the height pads the rounded ends and a full height holds the button. At height 20
        // the chip is the text plus 30; paintEvent takes an inset of 7 and a button of 18 from
        // that, leaving the text 5 pixels to spare.
        return {fontMetrics().horizontalAdvance(m_text) + height / 2 + height, height};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards puts the one-pixel outline on pixel centres, so it is drawn sharp
        // and not cut off at the edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, box.height() / 2, box.height() / 2);
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlphaF(0.18F);
        painter.fillPath(path, fill);
        painter.setPen(palette().color(QPalette::Highlight));
        painter.drawPath(path);
        painter.setPen(palette().color(QPalette::Text));
        const int inset = height() / 4 + 2;
        painter.drawText(QRect(inset, 0, width() - inset - m_remove->width(), height()),
                         Qt::AlignVCenter | Qt::AlignLeft, m_text);
    }

private:
    QString m_text;
    QToolButton* m_remove;
};

constexpr int Spacing = 3;
constexpr int Margin = 3;

} // namespace

NVLTokenField::NVLTokenField(QWidget* parent)
    : QWidget(parent), m_lineEdit(new QLineEdit(this)), m_completer(new QCompleter(this)),
      m_completionModel(new QStringListModel(this))
{
    setFocusProxy(m_lineEdit);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAttribute(Qt::WA_Hover);
    m_lineEdit->setObjectName(QStringLiteral("tokenLineEdit"));
    m_lineEdit->setFrame(false);
    m_lineEdit->installEventFilter(this);
    m_completer->setModel(m_completionModel);
    // The owner filters; the popup shows what it answered.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setWidget(m_lineEdit);
    m_completer->popup()->setObjectName(QStringLiteral("tokenCompletions"));
    // textEdited fires for the user's typing but not for setText or clear, so committing a text
    // does not open the popup again.
    connect(m_lineEdit, &QLineEdit::textEdited, this, &NVLTokenField::updateCompletions);
    // A completer attached with setWidget does not write the chosen row into the edit, so that is
    // done here before the commit.
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& text) {
        m_lineEdit->setText(text);
        commitText();
    });
}

// An equal list returns early and keeps the chips. The list is taken as given: unlike addToken,
// this does not drop empty or repeated tokens.
void NVLTokenField::setTokens(const QStringList& tokens)
{
    if (tokens == m_tokens) {
        return;
    }
    m_tokens = tokens;
    rebuildChips();
}

void NVLTokenField::setDisplayString(DisplayString function)
{
    m_displayString = std::move(function);
    rebuildChips();
}

void NVLTokenField::setPlaceholderText(const QString& text)
{
    m_lineEdit->setPlaceholderText(text);
}

QString NVLTokenField::displayString(const QString& token) const
{
    return m_displayString ? m_displayString(token) : token;
}

void NVLTokenField::rebuildChips()
{
    qDeleteAll(m_chips);
    m_chips.clear();
    for (qsizetype index = 0; index < m_tokens.size(); ++index) {
        auto* chip = new TokenChip(displayString(m_tokens.at(index)), this);
        const QString token = m_tokens.at(index);
        // The button remembers the token, not its position, and looks it up at the click; a token
        // that has gone by then is ignored.
        connect(chip->removeButton(), &QToolButton::clicked, this, [this, token] {
            if (const qsizetype at = m_tokens.indexOf(token); at >= 0) {
                removeTokenAt(at);
            }
        });
        // A child made after its parent became visible stays hidden until it is shown.
        chip->show();
        m_chips.append(chip);
    }
    m_lineEdit->setPlaceholderText(m_lineEdit->placeholderText());
    layoutRows(width(), true);
    updateGeometry();
    update();
}

void NVLTokenField::addToken(const QString& token)
{
    if (token.isEmpty() || m_tokens.contains(token)) {
        return;
    }
    m_tokens.append(token);
    rebuildChips();
    // Emitted last, so that listeners find the list and the chips already in agreement.
    Q_EMIT tokensChanged(m_tokens);
}

void NVLTokenField::removeTokenAt(qsizetype index)
{
    if (index < 0 || index >= m_tokens.size()) {
        return;
    }
    m_tokens.removeAt(index);
    rebuildChips();
    m_lineEdit->setFocus(Qt::OtherFocusReason);
    Q_EMIT tokensChanged(m_tokens);
}

bool NVLTokenField::commitText()
{
    // The text is copied before the edit is cleared, and the edit is cleared whatever the outcome.
    // With the token "red" present and no owner function, typing " red " trims to "red", is
    // refused as a duplicate, leaves the edit empty and answers false.
    const QString text = m_lineEdit->text().trimmed();
    m_completer->popup()->hide();
    m_lineEdit->clear();
    if (text.isEmpty()) {
        return false;
    }
    const std::optional<QString> token = m_tokenForText ? m_tokenForText(text) : std::optional<QString>(text);
    if (!token || token->isEmpty() || m_tokens.contains(*token)) {
        return false;
    }
    addToken(*token);
    return true;
}

void NVLTokenField::updateCompletions(const QString& text)
{
    const QString typed = text.trimmed();
    // The owner is asked only when something other than blanks is typed; otherwise the empty list
    // closes the popup below.
    const QStringList offered = typed.isEmpty() || !m_completions ? QStringList() : m_completions(typed, m_tokens);
    m_completionModel->setStringList(offered);
    if (offered.isEmpty()) {
        m_completer->popup()->hide();
        return;
    }
    m_completer->complete();
}

bool NVLTokenField::eventFilter(QObject* watched, QEvent* event)
{
    // Answering true keeps the key from the line edit and from whatever would handle it next, such
    // as a dialog's default button. Return in an empty edit is therefore let through. A focus loss
    // while the popup is open does not commit, because the choice still to come arrives through
    // the completer's activated signal.
    if (watched == m_lineEdit) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !m_lineEdit->text().isEmpty()) {
                commitText();
                return true;
            }
            // At the very start of the edit Backspace has nothing to delete, so it removes the
            // last token. A selection is excluded, since Backspace must delete that instead.
            if (key->key() == Qt::Key_Backspace && m_lineEdit->cursorPosition() == 0 &&
                !m_lineEdit->hasSelectedText() && !m_tokens.isEmpty()) {
                removeTokenAt(m_tokens.size() - 1);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && !m_completer->popup()->isVisible()) {
            // Leaving the field makes a token of what was typed, as Return does.
            commitText();
        } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Used both to measure (apply false) and to place, so the two cannot disagree. With width 100,
// line height 20 and chips of 40, 40 and 30, right is 97: the first two start at 3 and 46, the
// third would reach 119 and wraps to y 26. If the edit needs 80, the 61 left are too few, so it
// goes to y 49 and the answer is 72.
int NVLTokenField::layoutRows(int width, bool apply) const
{
    const int lineHeight = std::max(m_lineEdit->sizeHint().height(), fontMetrics().height() + 4);
    const int right = std::max(width - Margin, Margin + 1);
    int x = Margin;
    int y = Margin;
    for (QWidget* chip : m_chips) {
        const QSize size = chip->size();
        // The first chip of a row never wraps, so a chip wider than the field does not leave an
        // empty row above it.
        if (x > Margin && x + size.width() > right) {
            x = Margin;
            y += lineHeight + Spacing;
        }
        if (apply) {
            chip->move(x, y + (lineHeight - size.height()) / 2);
        }
        x += size.width() + Spacing;
    }
    // The line edit takes the rest of the row, or a row of its own when little is left.
    const int minimumEdit = fontMetrics().horizontalAdvance(QLatin1Char('M')) * 8;
    if (x > Margin && right - x < minimumEdit) {
        x = Margin;
        y += lineHeight + Spacing;
    }
    if (apply) {
        m_lineEdit->setGeometry(x, y, std::max(right - x, 1), lineHeight);
    }
    return y + lineHeight + Margin;
}

int NVLTokenField::heightForWidth(int width) const
{
    return layoutRows(width, false);
}

QSize NVLTokenField::sizeHint() const
{
    const int width = fontMetrics().horizontalAdvance(QLatin1Char('M')) * 24;
    return {width, heightForWidth(width)};
}

QSize NVLTokenField::minimumSizeHint() const
{
    const int width = fontMetrics().horizontalAdvance(QLatin1Char('M')) * 10;
    return {width, layoutRows(sizeHint().width(), false)};
}

void NVLTokenField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int needed = layoutRows(width(), true);
    // A new width can change the number of rows; the parent layout is asked again only when the
    // height does not fit.
    if (needed != height()) {
        updateGeometry();
    }
}

void NVLTokenField::paintEvent(QPaintEvent*)
{
    // The frame of a line edit around chips and text.
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = rect();
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (m_lineEdit->hasFocus()) {
        option.state |= QStyle::State_HasFocus;
    }
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}

void NVLTokenField::mousePressEvent(QMouseEvent* event)
{
    m_lineEdit->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void NVLTokenField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Chips carry sizes measured with the old font or style, so new ones are made.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        rebuildChips();
    }
}
