#pragma once

#include "widgets/NVLPreferencesViewController.h"

class QComboBox;
namespace nvl {
class UserDefaults;
}

// The Podcasts pane: how enclosures are probed (a precise duration, the redirected address kept),
// the strict podcast limits of validation and the colour of the episode preview; its reset removes
// the four keys, so the three switches read off and the preview takes the podcast colour.
class NVLPodcastPreferencesController final : public NVLPreferencesViewController {
    Q_OBJECT

public:
    explicit NVLPodcastPreferencesController(nvl::UserDefaults& defaults, QWidget* parent = nullptr);

    QString toolbarIdentifier() const override;
    QString helpAnchor() const override { return QStringLiteral("podcastsprefs"); }
    QString title() const override { return tr("Podcasts"); }
    void resetToDefaultValues() override;
};
