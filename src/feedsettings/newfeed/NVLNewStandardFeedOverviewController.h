#pragma once

#include "platform/store/ObservationHandle.h"

#include <QHash>
#include <QWidget>

class NVLFeed;
class QFormLayout;
class QLineEdit;
class QToolButton;

// The channel's title, link and description of a feed being made, shared by the standard and the
// appcast editor. Every keystroke reaches the channel (the feed lives in the sheet's scratch
// context, so nothing reaches the library before the create); beside each field an error button
// shows while the channel's errors hold a message for it.
class NVLNewStandardFeedOverviewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLNewStandardFeedOverviewController(QWidget* parent = nullptr);

    NVLFeed* feed() const { return m_feed; }
    void setFeed(NVLFeed* feed);
    QWidget* initialFirstResponder() const;
    // The widget the form's labels end at.
    QWidget* leadingAlignmentView() const;
    // The widest label's natural width, and the width every label is given to line up with a pane
    // below.
    int naturalLabelColumnWidth() const;
    void setLabelColumnWidth(int width);
    QLineEdit* titleField() const { return m_title; }
    QLineEdit* linkField() const { return m_link; }
    QLineEdit* descriptionField() const { return m_description; }
    // The error button of "title", "link" or "descriptionText".
    QToolButton* errorButton(const QString& key) const { return m_errorButtons.value(key); }
    // The alert of an error button: the message for the key, with what to do.
    void showErrorForKey(const QString& key);

private:
    QToolButton* makeErrorButton(const QString& key);
    void showChannelValues();
    void showErrors();
    void write(const QString& key, const QVariant& value);

    NVLFeed* m_feed = nullptr;
    QFormLayout* m_form = nullptr;
    QLineEdit* m_title = nullptr;
    QLineEdit* m_link = nullptr;
    QLineEdit* m_description = nullptr;
    QHash<QString, QToolButton*> m_errorButtons;
    nvl::ObservationHandle m_errorsObservation;
    bool m_showing = false;
};
