#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

class QMimeData;

// What the artwork well decides, without a display: which drag it looks at, where its options menu
// opens, how deep its background's shadow is, and when its options button shows.
namespace ArtworkWellRules {

// The local file a drag carries when it carries exactly one URL and that URL names a local file;
// nothing for no URL, two or more, or one of another scheme. Whether the file is taken is the
// delegate's to answer.
std::optional<QString> singleDroppedFile(const QMimeData& mimeData);

// Where the options menu opens, in the window's coordinates (y grows downwards): the well's
// lower-left corner, or, when that corner lies outside the well's visible part (the well is
// scrolled partly out of sight), the lower edge of the visible part at the well's left edge.
QPoint optionsMenuLocation(const QRect& wellInWindow, const QRect& visibleInWindow);

// The background's shadow radius: 5 from a height of 128 on, 3 for a lower box or none.
double backgroundShadowRadius(std::optional<double> boxHeight);

// Whether the options button shows: it fades in when the pointer enters (not during a drag), out
// when the pointer leaves unless the menu is open, and out when the menu closes with the pointer
// outside; an accepted drag hides it at once.
class OptionsButtonState {
public:
    bool isVisible() const { return m_visible; }
    bool isMenuShown() const { return m_menuShown; }
    bool isDragging() const { return m_dragging; }

    void pointerEntered();
    void pointerExited();
    void menuOpened();
    void menuClosed(bool pointerInside);
    void dragAccepted();
    void dragEnded();
    // Entering a window starts transparent.
    void reset();

private:
    bool m_visible = false;
    bool m_menuShown = false;
    bool m_dragging = false;
};

} // namespace ArtworkWellRules
