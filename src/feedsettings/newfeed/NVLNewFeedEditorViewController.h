#pragma once

#include <QWidget>

class NVLFeed;

// The base of the new-feed sheet's per-kind editors. The sheet gives the editor its feed (in the
// sheet's scratch context) before the editor shows; the editor ends the sheet itself: 1 once it has
// validated the feed and saved the scratch context, 0 when the person cancels.
class NVLNewFeedEditorViewController : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    NVLFeed* feed() const { return m_feed; }
    virtual void setFeed(NVLFeed* feed) { m_feed = feed; }
    // The field that has the keyboard focus once the editor is on screen.
    virtual QWidget* initialFirstResponder() const = 0;

Q_SIGNALS:
    void endSheet(int code);

private:
    NVLFeed* m_feed = nullptr;
};
