#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class NVLFeed;
class NVLFeedItem;

// Which child the preview pane shows for its feed, selection and search, and what its
// preview-type bar offers. Decided from the model alone.
namespace PreviewSelection {

enum class Child { NoSelection, MultipleSelection, EmptyFeed, EmptyPodcast, Standard, Appcast, Podcast };

struct State {
    Child child = Child::NoSelection;
    // The no-selection child's message: "No Items Found" while search results are shown, else
    // empty (the child then reads "No Selection").
    QString noSelectionMessage;
    // One item is selected and it offers more than one preview type.
    bool showPreviewTypeView = false;
    // Unless exactly one item is selected, true; else whether it offers the podcast (appcast) type.
    bool showPodcastOption = true;
    bool showAppcastOption = true;
    // The first selected item's effective preview type; 0 with nothing selected.
    qint64 currentPreviewType = 0;
};

State state(const NVLFeed* feed, const QList<NVLFeedItem*>& selectedItems, bool showingSearchResults);

// The pop-up's entries for a state, in order: the type (its tag) and its title. The standard entry
// always; the podcast and appcast ones while the state offers them.
struct PreviewTypeEntry {
    qint64 type = 0;
    QString title;
};
QList<PreviewTypeEntry> previewTypeEntries(const State& state);

// What choosing a type in the pop-up stores in the first selected item's feed settings (through
// setPreferredPreviewType, which keeps 0 for the default of the feed's kind); none when it changes
// nothing (nothing selected, or the type already shown).
std::optional<qint64> preferredPreviewTypeToStore(const QList<NVLFeedItem*>& selectedItems, qint64 chosenType);
// Stores what preferredPreviewTypeToStore answers; false when there is nothing to store.
bool choosePreviewType(const QList<NVLFeedItem*>& selectedItems, qint64 chosenType);

// The pane's key paths each derived value follows.
QStringList previewTypeViewDependencies();
QStringList appcastOptionDependencies();
QStringList podcastOptionDependencies();
QStringList currentPreviewTypeDependencies();

} // namespace PreviewSelection
