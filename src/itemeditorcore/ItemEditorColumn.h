#pragma once

// The arithmetic of the item window's centred column: its recommended width, its place, the
// symmetric drag of either margin in whole points, the margins toggle and the column that full
// screen switches on and off.
namespace ItemEditorColumn {

inline constexpr double HandleWidth = 10.0;
inline constexpr double ColumnInset = 10.0;
inline constexpr double WindowAllowance = 20.0;
inline constexpr double RecommendedMaximum = 1000.0;

// The smaller of 1000 and the view's width less 20.
double recommendedMaxWidth(double viewWidth);

// Where the column stands in a view of that width: at most maxWidth wide, at least 10 points in
// from each edge, centred.
struct Span {
    double x = 0;
    double width = 0;
    double right() const { return x + width; }
};
Span columnSpan(double viewWidth, double maxWidth);

enum class Handle { None, Leading, Trailing };
// The handle under a point: 10 points left of the column, or 10 points right of it.
Handle handleAt(double x, const Span& column);

// One drag step: the column's new width when the handle moves by delta, both sides moving by the
// whole points the handle moved.
double draggedWidth(Handle handle, double viewWidth, const Span& column, double delta);

// A margin drag from press to release.
class Drag {
public:
    // minimum: the larger of the content's fitting width and the window's minimum width less 20;
    // maximum: the view's width less 20.
    Drag(Handle handle, double viewWidth, const Span& column, double maxWidth, double minimum, double maximum);
    // One mouse move; answers whether the column changed.
    bool moveBy(double delta);
    double maxWidth() const { return m_maxWidth; }
    const Span& column() const { return m_column; }
    // The width to report on release; none when no step applied.
    bool changed() const { return m_changed; }

private:
    Handle m_handle;
    double m_viewWidth;
    Span m_column;
    double m_maxWidth;
    double m_minimum;
    double m_maximum;
    bool m_changed = false;
};

// The margins command: with the column on it goes off; otherwise the stored width (the
// recommended one when it rounds down to 0), which is stored again.
struct Toggle {
    bool constrain = false;
    double width = 0;
};
Toggle toggleMargins(bool constraining, double storedWidth, double recommendedWidth);

// The column across full screen.
struct FullScreen {
    bool constraining = false;
    bool automaticallyConstrain = true;
    bool stopConstrainingWhenExiting = false;

    // Entering full screen (or opening in it) turns an automatic column on until full screen ends.
    void enter();
    void exit();
};

} // namespace ItemEditorColumn
