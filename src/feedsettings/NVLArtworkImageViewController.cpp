/*
 * Shows an image in a rounded well, with a placeholder, an options button, an error button and a
 * progress bar laid over it. The setters store their value and then refresh what depends on it:
 * the placeholder, the child layout or the painting. Pointer, menu and drag events feed
 * m_buttonState, and updateOptionsButton turns that state into the opacity of the options button.
 * Painting draws the shadow, background, image and drag highlight in that order, using a scaled
 * pixmap that displayPixmap caches. The delegate decides which dropped files are taken and whether
 * a failed load is tried again.
 */
#include "feedsettings/NVLArtworkImageViewController.h"

#include "widgets/NVLItemEditorErrorPopoverController.h"

#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

// Q_INIT_RESOURCE declares the registration function in the current namespace, so it is called from here.
static void initArtworkResources()
{
    Q_INIT_RESOURCE(NivoloArtwork);
}

namespace {

const QImage& transparencyPattern()
{
    // Loaded once, on first use. The resource has to be registered before its path is read, or the
    // image could come out null. A QImage, unlike a QPixmap, does not depend on the GUI
    // application, so it can be kept as a static.
    static const QImage pattern = [] {
        initArtworkResources();
        return QImage(QStringLiteral(":/images/TransparencyPattern.png"));
    }();
    return pattern;
}

constexpr int FadeMilliseconds = 150;

} // namespace

NVLArtworkImageViewController::NVLArtworkImageViewController(QWidget* parent)
    : QWidget(parent), m_placeholder(new QLabel(this)), m_optionsButton(new QToolButton(this)),
      m_optionsOpacity(new QGraphicsOpacityEffect(m_optionsButton)),
      m_optionsFade(new QPropertyAnimation(m_optionsOpacity, "opacity", this)), m_errorButton(new QToolButton(this)),
      m_progress(new QProgressBar(this)), m_errorPopover(new NVLItemEditorErrorPopoverController(this))
{
    setMinimumSize(64, 64);
    setAttribute(Qt::WA_Hover);
    // Drops stay off until setAcceptableDragTypes gets a list that is not empty.
    setAcceptDrops(false);

    // The placeholder keeps its light look in a dark theme too: it sits on the light background.
    // A label that works as a button: a single click (or Space) sends placeholderClicked.
    m_placeholder->setWordWrap(true);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setCursor(Qt::PointingHandCursor);
    m_placeholder->setFocusPolicy(Qt::StrongFocus);
    m_placeholder->setAccessibleDescription(tr("Choose an image"));
    m_placeholder->setStyleSheet(QStringLiteral(
        "QLabel { background: rgba(255, 255, 255, 210); color: #404040; border-radius: 3px; padding: 3px 6px; }"));
    // The label has no click signal of its own; eventFilter makes clicks and key presses out of
    // its events.
    m_placeholder->installEventFilter(this);

    m_optionsButton->setText(QStringLiteral("⋯"));
    m_optionsButton->setToolTip(tr("Options"));
    m_optionsButton->setAccessibleName(tr("Options"));
    m_optionsButton->setAutoRaise(false);
    // The button is faded by opacity and not hidden, so even at 0 it keeps its place and still
    // takes clicks.
    m_optionsButton->setGraphicsEffect(m_optionsOpacity);
    m_optionsOpacity->setOpacity(0.0);
    m_optionsFade->setDuration(FadeMilliseconds);
    connect(m_optionsButton, &QToolButton::clicked, this, &NVLArtworkImageViewController::showOptionsMenu);

    m_errorButton->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    m_errorButton->setAutoRaise(true);
    m_errorButton->setToolTip(tr("Show the error"));
    m_errorButton->setAccessibleName(tr("Error"));
    m_errorButton->hide();
    connect(m_errorButton, &QToolButton::clicked, this, &NVLArtworkImageViewController::showErrorPopover);

    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);
    m_progress->hide();

    // The button is a child of the popover, which therefore deletes it.
    auto* retry = new QPushButton(tr("Retry"), m_errorPopover);
    connect(retry, &QPushButton::clicked, this, &NVLArtworkImageViewController::retryImageLoad);
    m_errorPopover->addCustomView(retry);
    m_errorPopover->hide();

    // Comes last because it also lays out the children: the text is measured with the label's
    // style sheet in place, and the buttons are sized with their text and icon set.
    updatePlaceholder();
}

NVLArtworkImageViewController::~NVLArtworkImageViewController() = default;

void NVLArtworkImageViewController::setImage(const QImage& image)
{
    m_image = image;
    // Dropping the old pixmap frees it at once; the next paint builds a new one.
    m_cachedPixmap = QPixmap();
    updatePlaceholder();
    update();
}

// An error's description covers the caller's text but does not overwrite it, so that text returns
// when the error is cleared.
QString NVLArtworkImageViewController::placeholderText() const
{
    return m_loadingError ? m_loadingError->localizedDescription() : m_placeholderText;
}

void NVLArtworkImageViewController::setPlaceholderText(const QString& text)
{
    m_placeholderText = text;
    updatePlaceholder();
    Q_EMIT placeholderTextChanged();
}

void NVLArtworkImageViewController::setOptionsMenu(QMenu* menu)
{
    if (m_optionsMenu) {
        // Cuts every connection from the old menu to this widget, so its closing no longer changes
        // the button state.
        disconnect(m_optionsMenu, nullptr, this, nullptr);
    }
    m_optionsMenu = menu;
    if (menu) {
        connect(menu, &QMenu::aboutToHide, this, [this] {
            // An open popup takes the mouse, so enter and leave events alone cannot tell where the
            // pointer is now. The cursor position is read afresh to decide whether the button
            // stays visible.
            m_buttonState.menuClosed(rect().contains(mapFromGlobal(QCursor::pos())) && underMouse());
            updateOptionsButton(true);
        });
    }
}

void NVLArtworkImageViewController::setShowTransparencyPattern(bool show)
{
    m_showTransparencyPattern = show;
    update();
}

// No value hides the bar, a negative one shows it as busy, and others are a fraction of 1.
void NVLArtworkImageViewController::setLoadingProgress(std::optional<double> fraction)
{
    m_loadingProgress = fraction;
    if (fraction) {
        if (*fraction < 0) {
            // A range of 0 to 0 is how QProgressBar shows activity without a known end.
            m_progress->setRange(0, 0);
        } else {
            m_progress->setRange(0, 1000);
            // The bar counts in thousandths: 0.375 gives 375, and 1.2 is held at 1000.
            m_progress->setValue(qBound(0, qRound(*fraction * 1000), 1000));
        }
    }
    m_progress->setVisible(fraction.has_value());
    layoutChildren();
}

void NVLArtworkImageViewController::setLoadingError(const std::optional<nvl::Error>& error)
{
    m_loadingError = error;
    m_errorButton->setVisible(error.has_value());
    if (!error) {
        m_errorPopover->hide();
    } else {
        // Sets the title here too, so a popover that is already open shows the new error.
        m_errorPopover->setTitle(error->localizedDescription());
    }
    updatePlaceholder();
    layoutChildren();
    // The text that placeholderText() answers depends on the error, so listeners are told although
    // m_placeholderText is unchanged.
    Q_EMIT placeholderTextChanged();
}

void NVLArtworkImageViewController::setAcceptableDragTypes(const QStringList& types)
{
    m_acceptableDragTypes = types;
    // With an empty list Qt sends this widget no drag events at all.
    setAcceptDrops(!types.isEmpty());
}

void NVLArtworkImageViewController::setEdgeInsets(const QMargins& insets)
{
    m_edgeInsets = insets;
    m_cachedPixmap = QPixmap();
    layoutChildren();
    update();
}

QRect NVLArtworkImageViewController::backgroundRect() const
{
    return rect().marginsRemoved(m_edgeInsets);
}

double NVLArtworkImageViewController::backgroundShadowRadius() const
{
    const QRect box = backgroundRect();
    // Insets larger than the widget leave an invalid box, which is passed on as no height instead
    // of a negative one.
    return ArtworkWellRules::backgroundShadowRadius(box.isValid() ? std::optional<double>(box.height()) : std::nullopt);
}

// Gives the image fitted into the background box, or a null pixmap without an image. The scaled
// copy is reused until the box size, the screen's pixel ratio or the image's cache key changes, so
// ordinary repaints do not scale again.
QPixmap NVLArtworkImageViewController::displayPixmap() const
{
    if (m_image.isNull()) {
        return {};
    }
    const QSize size = backgroundRect().size();
    const qreal ratio = devicePixelRatioF();
    if (m_cachedPixmap.isNull() || m_cachedForSize != size || m_cachedForRatio != ratio ||
        m_cachedForImage != m_image.cacheKey()) {
        // Scaling is done in device pixels. A box of 100 by 80 at ratio 2 asks for 200 by 160; a
        // square image becomes 160 by 160 and, with the ratio set below, is drawn as 80 by 80.
        const QSize pixels = (QSizeF(size) * ratio).toSize();
        // At least one pixel each way is asked for, as insets can leave the box with no size or a
        // negative one.
        m_cachedPixmap = QPixmap::fromImage(
            m_image.scaled(pixels.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        m_cachedPixmap.setDevicePixelRatio(ratio);
        m_cachedForSize = size;
        m_cachedForRatio = ratio;
        m_cachedForImage = m_image.cacheKey();
    }
    return m_cachedPixmap;
}

// Works in the coordinates of the window, so the caller has to map the result from window() and
// not from this widget.
QPoint NVLArtworkImageViewController::optionsMenuLocation() const
{
    QWidget* top = window();
    const QRect wellInWindow(mapTo(top, QPoint(0, 0)), size());
    const QRect visible = visibleRegion().boundingRect();
    const QRect visibleInWindow(mapTo(top, visible.topLeft()), visible.size());
    // When no part of the well is visible the region's rectangle is invalid, and the whole well
    // stands in for it.
    return ArtworkWellRules::optionsMenuLocation(wellInWindow,
                                                 visibleInWindow.isValid() ? visibleInWindow : wellInWindow);
}

void NVLArtworkImageViewController::showOptionsMenu()
{
    if (!m_optionsMenu) {
        return;
    }
    // The state is told before the menu appears. popup() returns at once, so the closing is
    // reported later, through the aboutToHide connection made in setOptionsMenu.
    m_buttonState.menuOpened();
    updateOptionsButton(false);
    m_optionsMenu->popup(window()->mapToGlobal(optionsMenuLocation()));
}

void NVLArtworkImageViewController::showErrorPopover()
{
    if (!m_loadingError) {
        return;
    }
    m_errorPopover->setTitle(m_loadingError->localizedDescription());
    m_errorPopover->showRelativeToButton(m_errorButton);
}

void NVLArtworkImageViewController::retryImageLoad()
{
    // The error is cleared only if the delegate takes up the retry; otherwise it stays and its
    // button with it. The popover closes in both cases.
    if (m_delegate && m_delegate->artworkImageViewControllerRetryImageLoad(this)) {
        setLoadingError(std::nullopt);
    }
    m_errorPopover->hide();
}

void NVLArtworkImageViewController::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = backgroundRect();
    if (box.isEmpty()) {
        return;
    }
    const double radius = cornerRadius();
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);

    // The shadow falls below the box, as deep as its radius, fading out.
    const double shadow = m_shadowRadius > 0 ? m_shadowRadius : backgroundShadowRadius();
    // Each layer lies step pixels lower and is step / 2 wider on both sides. A radius of 4 draws
    // four layers of alpha 15: all of them overlap in the first pixel row below the box and only
    // one reaches the fourth, which makes the fade. A radius below 1 draws nothing and never
    // reaches the division.
    for (int step = int(shadow); step >= 1; --step) {
        QPainterPath layer;
        layer.addRoundedRect(box.translated(0, step).adjusted(-step / 2.0, 0, step / 2.0, 0), radius, radius);
        painter.fillPath(layer, QColor(0, 0, 0, int(60 / shadow)));
    }

    // A pattern that could not be loaded falls back to the white background.
    if (m_showTransparencyPattern && !transparencyPattern().isNull()) {
        painter.fillPath(shape, QBrush(transparencyPattern()));
    } else {
        painter.fillPath(shape, Qt::white);
    }

    const QPixmap pixmap = displayPixmap();
    if (!pixmap.isNull()) {
        // pixmap.size() counts device pixels, so it is divided by the ratio before centring. An
        // image shown as 80 by 80 in a box of 100 by 80 starts 10 to the right of the box's edge.
        const QSizeF shown = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
        const QPointF origin(box.x() + (box.width() - shown.width()) / 2,
                             box.y() + (box.height() - shown.height()) / 2);
        painter.save();
        // Clipping keeps the image's corners inside the rounded shape; restore() lifts it again
        // for the highlight.
        painter.setClipPath(shape);
        painter.drawPixmap(origin, pixmap);
        painter.restore();
    }

    if (isDragging()) {
        // Read from the palette at each paint, so a theme change renews the colour.
        QPainterPath highlight;
        // Half of the 3 pixel pen falls on each side of the path, so an inset of 1.5 keeps the
        // whole stroke inside the box.
        highlight.addRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), radius, radius);
        painter.fillPath(shape, QColor(0, 0, 0, 64));
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3.0));
        painter.drawPath(highlight);
    }
}

void NVLArtworkImageViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void NVLArtworkImageViewController::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        update();
    }
}

void NVLArtworkImageViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_shadowRadius = backgroundShadowRadius();
    // Each show starts from the reset state, without a fade, so nothing from an earlier hover
    // carries over.
    m_buttonState.reset();
    updateOptionsButton(false);
}

void NVLArtworkImageViewController::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_buttonState.pointerEntered();
    updateOptionsButton(true);
}

void NVLArtworkImageViewController::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_buttonState.pointerExited();
    updateOptionsButton(true);
}

void NVLArtworkImageViewController::mousePressEvent(QMouseEvent* event)
{
    // A left press anywhere on the well opens the menu, not just one on the button. Without a
    // menu, or with it already open, the press takes the normal path.
    if (event->button() == Qt::LeftButton && !isOptionsMenuShown() && m_optionsMenu) {
        showOptionsMenu();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void NVLArtworkImageViewController::dragEnterEvent(QDragEnterEvent* event)
{
    const std::optional<QString> file = ArtworkWellRules::singleDroppedFile(*event->mimeData());
    if (file && m_delegate && m_delegate->artworkImageViewControllerCanAcceptFileURL(this, *file)) {
        setDragging(true);
        // accept() keeps the copy action just set, where acceptProposedAction() would go back to
        // the action the source proposed.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void NVLArtworkImageViewController::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDragging(false);
    QWidget::dragLeaveEvent(event);
}

void NVLArtworkImageViewController::dropEvent(QDropEvent* event)
{
    const std::optional<QString> file = ArtworkWellRules::singleDroppedFile(*event->mimeData());
    // The delegate is asked again, now to take the file; no file, no delegate or a refusal all
    // leave the drop ignored.
    const bool taken = file && m_delegate && m_delegate->artworkImageViewControllerDidAcceptFileURL(this, *file);
    // Qt sends no leave event after a drop, so the highlight has to be ended here, whether or not
    // the file was taken.
    setDragging(false);
    if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

bool NVLArtworkImageViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_placeholder) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The click is made from the release, and only inside the label, so moving off it
            // before letting go cancels.
            if (mouse->button() == Qt::LeftButton && m_placeholder->rect().contains(mouse->position().toPoint())) {
                Q_EMIT placeholderClicked();
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            // Only a single click counts; the press would otherwise open the well's menu.
            return true;
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
                Q_EMIT placeholderClicked();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Places the children by hand within the background box, as there is no layout object. It has to
// run again whenever the box, the placeholder's text or a child's content changes.
void NVLArtworkImageViewController::layoutChildren()
{
    const QRect box = backgroundRect();
    const int available = qMax(box.width() - 24, 1);
    // The 14 holds the style sheet's side padding of 6 twice, with 2 to spare. In a box 200 wide a
    // text of 100 gets a label of 114, while a text of 300 is cut to the available 176 and wraps.
    const int natural = m_placeholder->fontMetrics().horizontalAdvance(m_placeholder->text()) + 14;
    const int width = qMin(natural, available);
    // heightForWidth gives the height of the wrapped text; a result that is not positive falls
    // back to the size hint.
    const QSize placeholderSize(width, m_placeholder->heightForWidth(width) > 0 ? m_placeholder->heightForWidth(width)
                                                                                : m_placeholder->sizeHint().height());
    m_placeholder->setGeometry(
        QRect(QPoint(box.center().x() - placeholderSize.width() / 2, box.center().y() - placeholderSize.height() / 2),
              placeholderSize));
    m_optionsButton->adjustSize();
    m_optionsButton->move(box.right() - m_optionsButton->width() - 5, box.bottom() - m_optionsButton->height() - 5);
    m_errorButton->adjustSize();
    m_errorButton->move(box.left() + 5, box.bottom() - m_errorButton->height() - 5);
    m_progress->setGeometry(box.left() + 12, box.bottom() - 18, qMax(box.width() - 24, 1), 6);
}

void NVLArtworkImageViewController::updateOptionsButton(bool animated)
{
    const double target = m_buttonState.isVisible() ? 1.0 : 0.0;
    // A fade still running would go on writing the opacity and undo the value set below.
    m_optionsFade->stop();
    if (animated && isVisible()) {
        // Starts from the present opacity, so a fade turned round halfway, at 0.4 say, goes on
        // from there without a jump.
        m_optionsFade->setStartValue(m_optionsOpacity->opacity());
        m_optionsFade->setEndValue(target);
        m_optionsFade->start();
    } else {
        m_optionsOpacity->setOpacity(target);
    }
}

void NVLArtworkImageViewController::updatePlaceholder()
{
    const QString text = placeholderText();
    m_placeholder->setText(text);
    m_placeholder->setAccessibleName(text);
    // With an image present the label stays hidden even on an error, which then shows only through
    // the error button and its popover.
    m_placeholder->setVisible(m_image.isNull() && !text.isEmpty());
    layoutChildren();
}

void NVLArtworkImageViewController::setDragging(bool dragging)
{
    if (dragging) {
        m_buttonState.dragAccepted();
        // The button changes at once when a drag is accepted, without a fade under the highlight.
        updateOptionsButton(false);
    } else {
        m_buttonState.dragEnded();
    }
    update();
}
