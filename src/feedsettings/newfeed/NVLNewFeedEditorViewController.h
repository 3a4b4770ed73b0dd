#pragma once

#include <QString>
#include <QWidget>

class NVLFeed;
class QToolButton;

// The base of the new-feed sheet's per-kind editors. The sheet gives the editor its feed (in the
// sheet's scratch context) before the editor shows; the editor ends the sheet itself: 1 once it has
// validated the feed and saved the scratch context, 0 when the person cancels.
class NVLNewFeedEditorViewController : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    NVLFeed* feed() const { return m_feed; }
    virtual void setFeed(NVLFeed* feed) { m_feed = feed; }
    // The error button beside an editor's field: hidden until its field has a message, keeping
    // its place meanwhile so that the fields do not change width as errors come and go.
    static QToolButton* makeFieldErrorButton(QWidget* parent, const QString& name);
    // The field that has the keyboard focus once the editor is on screen.
    virtual QWidget* initialFirstResponder() const = 0;
    // After the first refused create, every change of an observed value validates the feed again.
    bool performLiveValidation() const { return m_performLiveValidation; }

Q_SIGNALS:
    void endSheet(int code);

protected:
    // The alert of a refused create, with the first missing piece as its informative text.
    void showMissingInformationAlert(const QString& informativeText);
    // Saves the scratch context into the library and ends the sheet with 1; a failed save is
    // explained in an alert and the sheet stays.
    void saveFeedAndEndSheet();
    // Validates the feed; a refused feed is validated again from then on at each observed change.
    bool validateFeedForCreate();
    // An observed value changed: validated again once a create has been refused.
    void revalidateIfLive();

private:
    NVLFeed* m_feed = nullptr;
    bool m_performLiveValidation = false;
};
