#pragma once

#include "itemeditorcore/EpisodeSummary.h"
#include "platform/store/ObservationHandle.h"
#include "widgets/CommandTarget.h"

#include <QWidget>

#include <functional>
#include <vector>

class NVLFeed;
class NVLItemEditTextSwitcherViewController;
class QAbstractButton;

class NVLItemEditTextSwitcherViewDelegate {
public:
    virtual ~NVLItemEditTextSwitcherViewDelegate() = default;
    // Before the shown text changes (the form commits its pending edits).
    virtual void itemEditTextSwitcherViewControllerWillSwitchViews(NVLItemEditTextSwitcherViewController* switcher) = 0;
};

// The switch between a podcast item's description and its episode summary: two buttons above the
// two editors, and the Show Description and Show Episode Summary commands. It decides which editor
// shows; the form hides the other.
class NVLItemEditTextSwitcherViewController final : public QWidget, public CommandTarget {
    Q_OBJECT

public:
    static const QString ShowDescriptionCommand;    // "showDescription"
    static const QString ShowEpisodeSummaryCommand; // "showEpisodeSummary"

    explicit NVLItemEditTextSwitcherViewController(NVLFeed* feed, QWidget* parent = nullptr);
    ~NVLItemEditTextSwitcherViewController() override;

    NVLFeed* feed() const { return m_feed; }
    void setDelegate(NVLItemEditTextSwitcherViewDelegate* delegate) { m_delegate = delegate; }
    // The two editors that take the focus after a switch (the description's editor changes with
    // its mode).
    void setTextViews(std::function<QWidget*()> descriptionTextView, std::function<QWidget*()> summaryTextView);

    EpisodeSummary::Text currentText() const { return m_currentText; }
    // Tells the delegate first when the text changes.
    void setCurrentText(EpisodeSummary::Text text);
    bool showDescription() const;
    bool showSummary() const;
    EpisodeSummary::SwitchState switchState() const { return state(); }

    QAbstractButton* descriptionButton() const { return m_descriptionButton; }
    QAbstractButton* summaryButton() const { return m_summaryButton; }

    std::optional<bool> validateCommand(const CommandID& command) const override;
    void performCommand(const CommandID& command) override;
    // Checked state of the two commands, for the menus.
    bool isCommandChecked(const CommandID& command) const;

Q_SIGNALS:
    // showDescription() or showSummary() may have changed.
    void visibilityChanged();

private:
    EpisodeSummary::SwitchState state() const;
    void changeCurrentView();
    void updateButtons();

    NVLFeed* m_feed;
    NVLItemEditTextSwitcherViewDelegate* m_delegate = nullptr;
    EpisodeSummary::Text m_currentText = EpisodeSummary::Text::Description;
    std::function<QWidget*()> m_descriptionTextView;
    std::function<QWidget*()> m_summaryTextView;
    QAbstractButton* m_descriptionButton;
    QAbstractButton* m_summaryButton;
    std::vector<nvl::ObservationHandle> m_observations;
};
