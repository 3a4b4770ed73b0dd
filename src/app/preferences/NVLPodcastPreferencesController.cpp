/*
 * Builds one pane of settings widgets, each bound to a key in the user defaults, so there is no
 * separate save step here. The check boxes and pop-up come from base class helpers that take the
 * key. The colour pop-up also gets an observation, so that a change made to the key elsewhere
 * shows in the widget. A reset works on the stored keys alone and touches no widget itself.
 */
#include "app/preferences/NVLPodcastPreferencesController.h"

#include "appcore/PreferencesPanes.h"
#include "platform/foundation/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

NVLPodcastPreferencesController::NVLPodcastPreferencesController(nvl::UserDefaults& defaults, QWidget* parent)
    : NVLPreferencesViewController(defaults, parent)
{
    setObjectName(toolbarIdentifier());
    setWindowTitle(title());
    auto* column = new QVBoxLayout(this);
    auto* enclosures = new QGroupBox(tr("Enclosures"), this);
    auto* enclosureColumn = new QVBoxLayout(enclosures);
    enclosureColumn->addWidget(makeCheckBox(tr("Determine the precise duration of media files (slower)"),
                                            PreferencesPanes::PrecisePodcastDurationKey));
    enclosureColumn->addWidget(makeCheckBox(tr("Replace an enclosure's address with the address it redirects to"),
                                            PreferencesPanes::UpdateWithRedirectedURLKey));
    column->addWidget(enclosures);
    auto* validation = new QGroupBox(tr("Validation"), this);
    auto* validationColumn = new QVBoxLayout(validation);
    validationColumn->addWidget(makeCheckBox(tr("Use the strict length and value limits of podcast directories"),
                                             PreferencesPanes::PodcastsUseStrictValidationKey));
    column->addWidget(validation);
    auto* preview = new QGroupBox(tr("Preview"), this);
    auto* previewForm = new QFormLayout(preview);
    QList<std::pair<QString, QVariant>> colors;
    for (const PreferencesPanes::Choice& choice : PreferencesPanes::podcastPreviewColorChoices()) {
        colors.append({choice.title, choice.value});
    }
    QComboBox* color = makePopUp(PreferencesPanes::PodcastPreviewColorKey, colors);
    // Any value but 0 means the accent colour.
    const auto showColor = [color](const QVariant& value) {
        // Without the blocker, moving the index here would send out the pop-up's change signals as
        // if the selection had been changed in the pane.
        const QSignalBlocker blocker(color);
        // A stored 0 selects row 0, while 1 or 7 both select row 1. A value that does not convert
        // to a number reads as 0 and also selects row 0. This relies on the choices being listed
        // with the zero value first and the accent colour second.
        color->setCurrentIndex(value.toLongLong() == 0 ? 0 : 1);
    };
    showColor(defaults.value(PreferencesPanes::PodcastPreviewColorKey));
    // The lambda holds a bare pointer to the pop-up, so the observation must not outlive this
    // pane.
    keepObservation(defaults.observe(PreferencesPanes::PodcastPreviewColorKey, showColor));
    previewForm->addRow(tr("Episode preview color:"), color);
    column->addWidget(preview);
    column->addStretch(1);
    column->addLayout(makeButtonRow());
}

QString NVLPodcastPreferencesController::toolbarIdentifier() const
{
    return PreferencesPanes::PodcastsIdentifier;
}

void NVLPodcastPreferencesController::resetToDefaultValues()
{
    PreferencesPanes::removeKeys(defaults(), PreferencesPanes::podcastsResetKeys());
}
