#pragma once

#include "feedsettings/framework/NVLFeedViewSectionDetailViewController.h"
#include "feedsettingscore/ExtensionSwitches.h"

#include <QMap>

class QCheckBox;
class QMessageBox;

// The accessory of the enable-Podlove question: how chapter images are uploaded.
class NVLEnablePodloveAccessoryView final : public QWidget {
    Q_OBJECT
public:
    explicit NVLEnablePodloveAccessoryView(QWidget* parent = nullptr);
    QCheckBox* uploadChapterImagesSwitch() const { return m_upload; }
    QCheckBox* makeImageFilenamesUniqueSwitch() const { return m_unique; }
    bool uploadChapterImages() const;
    bool makeImageFilenamesUnique() const;
    void setUploadChapterImages(bool on);
    void setMakeImageFilenamesUnique(bool on);

private:
    QCheckBox* m_upload;
    QCheckBox* m_unique;
};

// The feed's extensions: seven switches that mirror the feed's flags (also when a flag changes
// elsewhere, synced from another computer for instance). Switching one on takes effect at once;
// switching one off asks first, and Cancel puts the switch back. The questions are alerts over
// the pane's window; tests hand in a scripted asker.
class NVLFeedExtensionsSettingsViewController final : public NVLFeedViewSectionDetailViewController {
    Q_OBJECT

public:
    explicit NVLFeedExtensionsSettingsViewController(QWidget* parent = nullptr);
    ~NVLFeedExtensionsSettingsViewController() override;

    void setQuestionAsker(nvl::feedsettings::AskExtensionQuestion ask);
    // A click on the extension's switch.
    void toggle(nvl::feedsettings::FeedExtension extension);
    // Sets every switch from its flag.
    void updateExtensionButtons();

    QCheckBox* button(nvl::feedsettings::FeedExtension extension) const { return m_buttons.value(extension); }
    // The alert asked by the window's asker (null when none shows).
    static QMessageBox* showQuestion(const nvl::feedsettings::ExtensionQuestion& question, QWidget* window,
                                     std::function<void(const nvl::feedsettings::ExtensionAnswer&)> answered);

protected:
    void feedDidChange() override;

private:
    QMap<nvl::feedsettings::FeedExtension, QCheckBox*> m_buttons;
    std::unique_ptr<nvl::feedsettings::ExtensionSwitchFlow> m_flow;
};
