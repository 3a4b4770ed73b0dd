// Selecting episodes in turn in the podcast episode page until it has painted, against a
// QTextBrowser of the same size showing the same notes with setHtml and painted.
//
//   preview_bench_podcast [selections]
//
// 100 episodes with 4,000-character notes (paragraphs, emphasis, links, lists). Prints
// "ratio preview-podcast VALUE" (the medians' ratio) and the medians in milliseconds.

#include "../common/BenchEditorServices.h"
#include "../common/TabSwitchBench.h"

#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "preview/podcast/NVLPodcastPreviewController.h"

#include <QApplication>
#include <QTextBrowser>

#include <cstdio>

namespace {

// Measures how long the podcast pane takes to show another episode, as a ratio to a plain
// QTextBrowser given the same notes. It fills a scratch library with one podcast feed whose items
// carry generated notes, and keeps those notes in a parallel list, so that item n and text n match
// on both sides. Both widgets are shown and painted once before timing. TabSwitchBench then runs
// the two steps, and the medians of their times give the printed ratio.
constexpr int Episodes = 100;
constexpr int NotesLength = 4000;

// About 4,000 characters of notes, different for each episode.
QString notesHTML(int episode)
{
    QString html;
    int paragraph = 0;
    // The 400 characters of room let the markup end whole. A pass adds fewer than 300, so the loop
    // leaves fewer than 3,900; the closing list adds 43, and the final left() finds nothing to cut
    // inside a tag.
    while (html.size() < NotesLength - 400) {
        html += QStringLiteral("<p>In part %1 of episode %2 we <b>sail</b> from the harbour at dawn, talk to the "
                               "crew about the tides and the engine, and read <a href=\"https://example.com/"
                               "e%2/p%1\">the log of the voyage</a> aloud.</p>")
                    .arg(paragraph)
                    .arg(episode);
        // Paragraphs 1, 4, 7 and so on are followed by a bullet list.
        if (paragraph % 3 == 1) {
            html += QStringLiteral("<ul><li>Knots and lines</li><li>Weather for the crossing</li><li>Harbour "
                                   "%1</li></ul>")
                        .arg(episode);
        }
        ++paragraph;
    }
    html += QStringLiteral("<ol><li>Opening</li><li>Interview</li></ol>");
    return html.left(NotesLength);
}

} // namespace

int main(int argc, char** argv)
{
    // The platform plugin is chosen when QApplication is constructed, so this must come before it.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    // At least five selections: "3" gives 5, and so does text that is no number, since toInt()
    // answers 0 for it.
    const int selections = argc > 1 ? std::max(5, QString::fromLocal8Bit(argv[1]).toInt()) : Episodes;
    TabSwitchBench::Library library;
    if (!library.open()) {
        return 1;
    }
    nvl::ManagedObjectContext& context = library.context();
    auto* feed = context.insertNewObject<NVLFeed>(NVLFeed::entityName());
    // The setting is switched on first, so that the update after it finds the podcast extension in
    // use.
    feed->settings()->setUsePodcastsExtension(true);
    feed->updateForFeedExtensions();
    feed->podcastAttributes()->setTitle(QStringLiteral("Harbour Notes"));
    QList<NVLFeedItem*> items;
    QStringList notes;
    for (int index = 0; index < Episodes; ++index) {
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        item->updateForFeedExtensions();
        item->setTitle(QStringLiteral("Episode %1").arg(index));
        notes.append(notesHTML(index));
        item->setDescriptionText(notes.last());
        item->setLink(QUrl(QStringLiteral("https://example.com/e%1").arg(index)));
        // Each episode gets its own duration, from 600 for the first to 600 + 99 * 37 = 4263 for
        // the last.
        item->podcastAttributes()->setDuration(600 + index * 37);
        auto* enclosure = context.insertNewObject<NVLItemEnclosure>(NVLItemEnclosure::entityName());
        item->setEnclosure(enclosure);
        enclosure->setUrl(QUrl(QStringLiteral("https://media.example.com/e%1.mp3").arg(index)));
        enclosure->setType(QStringLiteral("audio/mpeg"));
        items.append(item);
    }
    context.processPendingChanges();

    const QSize size(900, 760);
    NVLPodcastPreviewController preview(benchEditorServices());
    preview.resize(size);
    // The first layout and paint of both widgets happen here, outside the measured steps, with the
    // same episode on each side.
    preview.setItem(items.last());
    preview.show();
    QTextBrowser browser;
    browser.resize(size);
    browser.setHtml(notes.last());
    browser.show();
    QCoreApplication::processEvents();
    (void)preview.grab();
    (void)browser.grab();

    const QList<QList<double>> times =
        TabSwitchBench::timeInTurn(selections, {[&](int run) {
                                                    // The modulo keeps the index valid when more
                                                    // selections than episodes are asked for: run 130
                                                    // shows episode 30. The grab renders the widget at
                                                    // once, so the step covers painting and not just the
                                                    // change of content.
                                                    preview.setItem(items.at(run % Episodes));
                                                    QCoreApplication::processEvents();
                                                    (void)preview.grab();
                                                },
                                                [&](int run) {
                                                    browser.setHtml(notes.at(run % Episodes));
                                                    QCoreApplication::processEvents();
                                                    (void)browser.grab();
                                                }});
    // The times come back in the order of the steps above: the pane first, the browser second.
    const double selecting = TabSwitchBench::median(times.at(0));
    const double browsing = TabSwitchBench::median(times.at(1));
    std::printf("ms preview-podcast-select %.2f\n", selecting);
    std::printf("ms text-browser-set-html %.2f\n", browsing);
    std::printf("ratio preview-podcast %.3f\n", selecting / browsing);
    return 0;
}
