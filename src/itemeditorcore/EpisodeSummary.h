#pragma once

#include <QList>
#include <QString>

// The description and episode-summary switch and the two commands that fill the summary from the
// description, without a widget.
namespace EpisodeSummary {

// Which text the switch shows.
enum class Text {
    Description = 0,
    Summary = 1,
};

struct SwitchState {
    // The feed uses the podcasts extension.
    bool usesPodcasts = false;
    // The feed's item view settings show the episode summary row.
    bool summaryRowOn = false;
    Text currentText = Text::Description;
};

// The description shows outside podcasts, while the summary row is off, and while it is chosen.
bool showDescription(const SwitchState& state);
// The summary shows only in a podcast with its row on while it is chosen.
bool showSummary(const SwitchState& state);

struct MenuState {
    bool enabled = true;
    bool checked = false;
};
// Show Description: checked while the description is chosen; enabled in a podcast with the row on.
MenuState showDescriptionCommand(const SwitchState& state);
// Show Episode Summary: checked while the summary is chosen; enabled in any podcast (it turns the
// row on).
MenuState showEpisodeSummaryCommand(const SwitchState& state);

// The description as summary text: newlines kept, list items led by "• ", markup removed.
QString summaryFromDescription(const QString& descriptionHTML);

// A link of the description as the summary shows it.
struct Link {
    QString text;
    QString href;
    // What follows the text in brackets; empty when the text is itself the address.
    QString shownAddress;
};
// Every "a" element of the description, in document order.
QList<Link> descriptionLinks(const QString& descriptionHTML);
// The address as shown after a link's words: the first of "http://", "http://www.", "mailto:" and
// "tel:" that starts the address and leaves a whole address, number or e-mail address behind it is
// cut off; otherwise the address shows whole.
QString shownAddress(const QString& href);
// The description as summary text with each link whose text is not itself an address followed by
// its address in brackets.
QString summaryFromDescriptionWithLinks(const QString& descriptionHTML);

} // namespace EpisodeSummary
