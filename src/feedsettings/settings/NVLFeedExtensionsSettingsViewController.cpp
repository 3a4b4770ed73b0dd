/*
 * Shows a checkbox for each entry of extensionSwitches() and hands clicks to an
 * ExtensionSwitchFlow together with the feed and a callback. The boxes decide nothing themselves:
 * after a click, after an answer and for a new feed they are set again from isExtensionOn(). When
 * the flow has a question it calls the asker, by default showQuestion(), which builds an alert
 * from it, adds the two chapter image choices if wanted and turns the alert's answer back into an
 * ExtensionAnswer.
 */
#include "feedsettings/settings/NVLFeedExtensionsSettingsViewController.h"

#include "model/feed/NVLFeed.h"
#include "widgets/Alert.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

using nvl::feedsettings::ExtensionAnswer;
using nvl::feedsettings::ExtensionQuestion;
using nvl::feedsettings::FeedExtension;

NVLEnablePodloveAccessoryView::NVLEnablePodloveAccessoryView(QWidget* parent)
    : QWidget(parent), m_upload(new QCheckBox(tr("Upload chapter images when publishing"), this)),
      m_unique(new QCheckBox(tr("Make chapter image file names unique to each enclosure"), this))
{
    setObjectName(QStringLiteral("enablePodloveAccessory"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_upload->setObjectName(QStringLiteral("uploadChapterImages"));
    m_unique->setObjectName(QStringLiteral("makeImageFilenamesUnique"));
    layout->addWidget(m_upload);
    layout->addWidget(m_unique);
}

bool NVLEnablePodloveAccessoryView::uploadChapterImages() const
{
    return m_upload->isChecked();
}

bool NVLEnablePodloveAccessoryView::makeImageFilenamesUnique() const
{
    return m_unique->isChecked();
}

void NVLEnablePodloveAccessoryView::setUploadChapterImages(bool on)
{
    m_upload->setChecked(on);
}

void NVLEnablePodloveAccessoryView::setMakeImageFilenamesUnique(bool on)
{
    m_unique->setChecked(on);
}

NVLFeedExtensionsSettingsViewController::NVLFeedExtensionsSettingsViewController(QWidget* parent)
    : NVLFeedViewSectionDetailViewController(parent)
{
    setObjectName(QStringLiteral("extensionsSettings"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    setLabelColumnLayout(grid);
    bool first = true;
    for (const nvl::feedsettings::ExtensionSwitch& entry : nvl::feedsettings::extensionSwitches()) {
        auto* box = new QCheckBox(entry.title, this);
        box->setObjectName(entry.flagKey);
        box->setAccessibleName(entry.title);
        // Only the first row carries the form label; later boxes go into column 1 beneath it.
        if (first) {
            setLeadingAlignmentView(addFormRow(grid, tr("Extensions:"), box));
            setInitialFirstResponder(box);
            first = false;
        } else {
            grid->addWidget(box, grid->rowCount(), 1);
        }
        m_buttons.insert(entry.extension, box);
        // Copied, because the click handler runs long after the loop's reference is gone.
        const FeedExtension extension = entry.extension;
        // A click asks the flow; the switch shows the model again whatever the answer.
        connect(box, &QCheckBox::clicked, this, [this, extension] { toggle(extension); });
        // setChecked() does not emit clicked, so a change coming from the model never runs
        // toggle() and asks nothing.
        bindState(box, QStringLiteral("settings.") + entry.flagKey, [](QWidget* widget, const QVariant& value) {
            static_cast<QCheckBox*>(widget)->setChecked(value.toBool());
        });
    }
    // An empty asker picks the built-in alert. This must happen in the constructor, since toggle()
    // uses m_flow without a null check.
    setQuestionAsker({});
}

NVLFeedExtensionsSettingsViewController::~NVLFeedExtensionsSettingsViewController() = default;

void NVLFeedExtensionsSettingsViewController::setQuestionAsker(nvl::feedsettings::AskExtensionQuestion ask)
{
    if (!ask) {
        // window() is looked up when the question is asked, not here, as the pane may be placed in
        // its window only after construction.
        ask = [this](const ExtensionQuestion& question, std::function<void(const ExtensionAnswer&)> answered) {
            showQuestion(question, window(), std::move(answered));
        };
    }
    m_flow = std::make_unique<nvl::feedsettings::ExtensionSwitchFlow>(std::move(ask));
}

void NVLFeedExtensionsSettingsViewController::feedDidChange()
{
    updateExtensionButtons();
}

// isExtensionOn() is called here without a feed too, so it has to accept null; the boxes are then
// disabled.
void NVLFeedExtensionsSettingsViewController::updateExtensionButtons()
{
    for (auto entry = m_buttons.cbegin(); entry != m_buttons.cend(); ++entry) {
        entry.value()->setChecked(nvl::feedsettings::isExtensionOn(feed(), entry.key()));
        entry.value()->setEnabled(feed() != nullptr);
    }
}

void NVLFeedExtensionsSettingsViewController::toggle(FeedExtension extension)
{
    // The click has already flipped the box, so it is put back even when there is no feed to
    // change.
    if (!feed()) {
        updateExtensionButtons();
        return;
    }
    // The answer may come after the pane is gone; the guarded pointer is then null and the
    // callback does nothing.
    QPointer<NVLFeedExtensionsSettingsViewController> guard(this);
    m_flow->toggle(feed(), extension, [guard] {
        if (guard) {
            guard->updateExtensionButtons();
        }
    });
    // Until the answer comes, the switch shows what the model holds.
    updateExtensionButtons();
}

QMessageBox* NVLFeedExtensionsSettingsViewController::showQuestion(const ExtensionQuestion& question, QWidget* window,
                                                                   std::function<void(const ExtensionAnswer&)> answered)
{
    UserInteraction::Alert alert;
    alert.name = question.name;
    alert.message = question.message;
    alert.informativeText = question.informativeText;
    // The last button always gets the Cancel role, whatever its title. Three buttons of a
    // destructive question become Destructive, Destructive, Cancel.
    for (qsizetype index = 0; index < question.buttons.size(); ++index) {
        const bool last = index == question.buttons.size() - 1;
        const UserInteraction::ButtonRole role = last                   ? UserInteraction::ButtonRole::Cancel
                                                 : question.destructive ? UserInteraction::ButtonRole::Destructive
                                                                        : UserInteraction::ButtonRole::Default;
        alert.buttons.append({question.buttons.at(index), role});
    }
    NVLEnablePodloveAccessoryView* accessory = nullptr;
    if (question.hasPodloveAccessory) {
        // Created without a parent and handed to Alert::show() below. It must live until the
        // answer callback has run, which reads both boxes from it.
        accessory = new NVLEnablePodloveAccessoryView;
        accessory->setUploadChapterImages(question.uploadChapterImages);
        accessory->setMakeImageFilenamesUnique(question.makeImageFilenamesUnique);
    }
    return Alert::show(alert, window, accessory,
                       [accessory, answered = std::move(answered)](const UserInteraction::AlertAnswer& shown) {
                           ExtensionAnswer answer;
                           // The buttons were appended in the question's order, so the number is
                           // passed on untranslated.
                           answer.button = shown.button;
                           // The choices are read whichever button was pressed; without an
                           // accessory both fields keep the defaults of ExtensionAnswer.
                           if (accessory) {
                               answer.uploadChapterImages = accessory->uploadChapterImages();
                               answer.makeImageFilenamesUnique = accessory->makeImageFilenamesUnique();
                           }
                           if (answered) {
                               answered(answer);
                           }
                       });
}
