#pragma once

#include "itemeditorcore/ItemEditorColumn.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

// The content view of an item window: it shows the form (or the preview) edge to edge, or as a
// centred column with a line on each side whose margins drag symmetrically in whole points. Full
// screen can switch the column on for its duration.
class NVLItemEditorView final : public QWidget {
    Q_OBJECT

public:
    explicit NVLItemEditorView(QWidget* parent = nullptr);

    QWidget* contentView() const { return m_contentView; }
    // Shows the view in place of the current one (which is hidden, not deleted).
    void setContentView(QWidget* view);

    bool isConstrainingView() const { return m_fullScreen.constraining; }
    double maxWidth() const { return m_maxWidth; }
    // Turns the column on with that width, or off.
    void constrainContentView(bool constrain, double maxWidth);
    double recommendedMaxWidth() const;

    bool automaticallyConstrainMarginsInFullScreen() const { return m_fullScreen.automaticallyConstrain; }
    void setAutomaticallyConstrainMarginsInFullScreen(bool automatic)
    {
        m_fullScreen.automaticallyConstrain = automatic;
    }
    // The window entered or left full screen (or opened in it).
    void windowFullScreenChanged(bool fullScreen);

    // Told the column's width after a margin drag that changed it.
    void setMaxWidthChangedHandler(std::function<void(double)> handler) { m_maxWidthChanged = std::move(handler); }
    // The column as laid out.
    ItemEditorColumn::Span column() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layoutContent();
    bool hasHandles() const;
    double minimumColumnWidth() const;
    // The width the content's rows need; of a scroll area, its form's with the frame and scroll bar.
    double fittingWidth() const;

    QPointer<QWidget> m_contentView;
    double m_maxWidth = 600;
    ItemEditorColumn::FullScreen m_fullScreen;
    std::optional<ItemEditorColumn::Drag> m_drag;
    double m_lastDragX = 0;
    std::function<void(double)> m_maxWidthChanged;
};
