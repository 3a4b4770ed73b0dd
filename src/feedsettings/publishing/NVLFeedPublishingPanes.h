#pragma once

#include "feedsettings/framework/NVLFeedViewSectionDetailViewController.h"

class NVLServer;
class NVLServerViewController;
class QCheckBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace nvl {
class UserDefaults;
} // namespace nvl

// The panes that say where a feed's files go: the feed file's server, folder and name; the
// enclosures', images' and transcripts' server (the feed's, or one of their own) and folder; and
// the enclosure redirects. Each destination embeds a server view bound to its effective server,
// whose labels line up with the pane's. They edit the feed in whatever context it lives in.

// The base of the four destinations: a server view, a folder row written on every keystroke whose
// Choose… button picks a folder inside a File Export site folder (as a folder URL).
class NVLFeedPublishingDestinationViewController : public NVLFeedViewSectionDetailViewController {
    Q_OBJECT

public:
    NVLServerViewController* serverViewController() const { return m_serverView; }
    QLineEdit* pathField() const { return m_pathField; }
    QPushButton* choosePathButton() const { return m_choosePath; }
    QWidget* initialFirstResponder() const override;
    int naturalLabelColumnWidth() const override;
    void setLabelColumnWidth(int width) override;
    // The choose button: for a File Export server a folder inside its site folder, stored as a
    // folder URL; else the server browser's folder, stored as the path.
    void choosePath();
    // The server the destination uses now.
    NVLServer* effectiveServer() const;

protected:
    // settingsKeyPath: the settings edited, from the feed ("publishingSettings" or one of its asset
    // settings); serverKeyPath: the server shown, from the feed; defaults: the run's, for the server
    // view.
    NVLFeedPublishingDestinationViewController(const QString& settingsKeyPath, const QString& serverKeyPath,
                                               nvl::UserDefaults& defaults, QWidget* parent);
    QVBoxLayout* stack() const { return m_stack; }
    QGridLayout* form() const { return m_form; }
    // The folder row, in the pane's form, its field bound to pathKey of the settings; canEditKey
    // enables the field.
    void addFolderRow(const QString& canEditKey, const QString& pathKey);
    const QString& settingsKeyPath() const { return m_settingsKeyPath; }

private:
    QString m_settingsKeyPath;
    QString m_serverKeyPath;
    QVBoxLayout* m_stack;
    QGridLayout* m_form;
    NVLServerViewController* m_serverView;
    QLineEdit* m_pathField = nullptr;
    QPushButton* m_choosePath = nullptr;
};

class NVLFeedPublishingFeedSettingsViewController final : public NVLFeedPublishingDestinationViewController {
    Q_OBJECT
public:
    explicit NVLFeedPublishingFeedSettingsViewController(nvl::UserDefaults& defaults, QWidget* parent = nullptr);
    QLineEdit* fileNameField() const { return m_fileName; }

private:
    QLineEdit* m_fileName;
};

// Enclosures, images and transcripts.
class NVLFeedPublishingAssetSettingsViewController : public NVLFeedPublishingDestinationViewController {
    Q_OBJECT
public:
    QCheckBox* useFeedServerSwitch() const { return m_useFeedServer; }
    void setLabelColumnWidth(int width) override;

protected:
    NVLFeedPublishingAssetSettingsViewController(const QString& assetKey, const QString& switchTitle,
                                                 nvl::UserDefaults& defaults, QWidget* parent);

private:
    QCheckBox* m_useFeedServer;
    QGridLayout* m_switchRow;
};

class NVLFeedPublishingEnclosureSettingsViewController final : public NVLFeedPublishingAssetSettingsViewController {
    Q_OBJECT
public:
    explicit NVLFeedPublishingEnclosureSettingsViewController(nvl::UserDefaults& defaults, QWidget* parent = nullptr);
};

class NVLFeedPublishingImageSettingsViewController final : public NVLFeedPublishingAssetSettingsViewController {
    Q_OBJECT
public:
    explicit NVLFeedPublishingImageSettingsViewController(nvl::UserDefaults& defaults, QWidget* parent = nullptr);
    // The chapter-image options, shown while Podlove Simple Chapters is on.
    QWidget* chaptersView() const { return m_chapters; }

private:
    QWidget* m_chapters;
};

class NVLFeedPublishingTranscriptSettingsViewController final : public NVLFeedPublishingAssetSettingsViewController {
    Q_OBJECT
public:
    explicit NVLFeedPublishingTranscriptSettingsViewController(nvl::UserDefaults& defaults, QWidget* parent = nullptr);
};

// The enclosure redirect prefixes and a preview of an enclosure's address behind them.
class NVLFeedPublishingRedirectsViewController final : public NVLFeedViewSectionDetailViewController {
    Q_OBJECT
public:
    explicit NVLFeedPublishingRedirectsViewController(QWidget* parent = nullptr);
};
