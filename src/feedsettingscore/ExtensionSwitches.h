#pragma once

#include <QList>
#include <QString>

#include <functional>

class NVLFeed;

namespace nvl::feedsettings {

// The feed's seven extension switches and what a click on one does: switching on takes effect at
// once (the feed creates the extension's objects); switching off first asks, then deletes every
// object of the extension from the channel and the items, as one undo step. Enabling Podlove
// Simple Chapters asks how chapter images are uploaded; enabling Spotify offers Podlove too.

enum class FeedExtension { ApplePodcasts, Sparkle, MediaRSS, DublinCore, PodcastIndex, Podlove, Spotify };

struct ExtensionSwitch {
    FeedExtension extension;
    // The flag of the feed's settings ("usePodcastsExtension").
    QString flagKey;
    QString title;
    QString disableMessage;
    QString disableInformativeText;
};

// In the pane's order.
const QList<ExtensionSwitch>& extensionSwitches();
const ExtensionSwitch& extensionSwitch(FeedExtension extension);
bool isExtensionOn(const NVLFeed* feed, FeedExtension extension);

// A question the flow puts: a message, an informative text and buttons (the first does what the
// message says); the enable-Podlove question carries two check boxes.
struct ExtensionQuestion {
    QString name;
    QString message;
    QString informativeText;
    QStringList buttons;
    bool destructive = false;
    bool hasPodloveAccessory = false;
    bool uploadChapterImages = false;
    bool makeImageFilenamesUnique = false;
};
struct ExtensionAnswer {
    // The index of the button chosen; -1 when dismissed.
    int button = -1;
    bool uploadChapterImages = false;
    bool makeImageFilenamesUnique = false;
};
using AskExtensionQuestion =
    std::function<void(const ExtensionQuestion& question, std::function<void(const ExtensionAnswer&)> answered)>;

// The questions of the flows, as asked.
ExtensionQuestion disableQuestion(FeedExtension extension);
ExtensionQuestion enablePodloveQuestion(const NVLFeed* feed);
ExtensionQuestion offerPodloveQuestion();

// Runs the flow of a click on a switch, reading the flag from the model (not from the switch).
// Every change lands in the feed the click was made for, as one undo step of the feed's context;
// `switchesChanged` runs after any answer, so that a cancelled click puts the switch back.
class ExtensionSwitchFlow final {
public:
    explicit ExtensionSwitchFlow(AskExtensionQuestion ask) : m_ask(std::move(ask)) {}

    void toggle(NVLFeed* feed, FeedExtension extension, std::function<void()> switchesChanged);

private:
    void enablePodlove(NVLFeed* feed, const std::function<void()>& switchesChanged);

    AskExtensionQuestion m_ask;
};

} // namespace nvl::feedsettings
