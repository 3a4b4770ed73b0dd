#pragma once

#include "appcore/LibraryUtilityChoices.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;

// The start-up utility: shown before the library loads when asked for at launch, one group of
// exclusive repair choices and the buttons around them; it changes nothing on disk and answers
// one action code, which the launch carries out.
class NVLLibraryUtilityController final : public QDialog {
    Q_OBJECT

public:
    // openLogsFolder and showLibraryFolder run while the window stays open.
    NVLLibraryUtilityController(LibraryUtilityChoices choices, std::function<void()> openLogsFolder,
                                std::function<void()> showLibraryFolder, QWidget* parent = nullptr);

    // Shows the window application-modal; the completion gets the code once it closes.
    void run(std::function<void(int code, const QUrl& backup)> completion);

    const LibraryUtilityChoices& choices() const { return m_choices; }
    QRadioButton* choiceButton(int action) const;
    QCheckBox* removeFromCloudBox() const { return m_removeFromCloud; }
    QComboBox* backupPopUp() const { return m_backupPopUp; }
    QPushButton* continueButton() const { return m_continueButton; }

public Q_SLOTS:
    void reject() override;

private:
    void continueLoad();
    void finish(int code);
    void showChoices();

    LibraryUtilityChoices m_choices;
    std::function<void(int, const QUrl&)> m_completion;
    QHash<int, QRadioButton*> m_choiceButtons;
    QCheckBox* m_removeFromCloud;
    QComboBox* m_backupPopUp;
    QPushButton* m_continueButton;
    bool m_finished = false;
};
