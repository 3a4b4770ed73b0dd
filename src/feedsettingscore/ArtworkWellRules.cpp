/*
 * Turns drag data, rectangles and pointer events into plain answers, without drawing or touching a
 * window. The free functions keep no state. The options button weighs three flags, where an open
 * menu or a running drag holds back some changes of visibility.
 */
#include "feedsettingscore/ArtworkWellRules.h"

#include <QMimeData>
#include <QUrl>

namespace ArtworkWellRules {

std::optional<QString> singleDroppedFile(const QMimeData& mimeData)
{
    if (!mimeData.hasUrls()) {
        return std::nullopt;
    }
    const QList<QUrl> urls = mimeData.urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile()) {
        return std::nullopt;
    }
    const QString path = urls.constFirst().toLocalFile();
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path;
}

QPoint optionsMenuLocation(const QRect& wellInWindow, const QRect& visibleInWindow)
{
    QPoint location = wellInWindow.bottomLeft();
    // QRect::bottom() is the last row inside: a well at y 50, 100 high, ends at 149; if the
    // visible part ends at 120, the menu opens at 120.
    if (!visibleInWindow.contains(location)) {
        location.setY(visibleInWindow.bottom());
    }
    return location;
}

double backgroundShadowRadius(std::optional<double> boxHeight)
{
    return boxHeight && *boxHeight >= 128.0 ? 5.0 : 3.0;
}

void OptionsButtonState::pointerEntered()
{
    if (!m_dragging) {
        m_visible = true;
    }
}

void OptionsButtonState::pointerExited()
{
    if (!m_menuShown) {
        m_visible = false;
    }
}

void OptionsButtonState::menuOpened()
{
    m_menuShown = true;
}

void OptionsButtonState::menuClosed(bool pointerInside)
{
    m_menuShown = false;
    if (!pointerInside) {
        m_visible = false;
    }
}

void OptionsButtonState::dragAccepted()
{
    m_dragging = true;
    m_visible = false;
}

void OptionsButtonState::dragEnded()
{
    // The button stays hidden until the next pointerEntered().
    m_dragging = false;
}

void OptionsButtonState::reset()
{
    m_visible = false;
}

} // namespace ArtworkWellRules
