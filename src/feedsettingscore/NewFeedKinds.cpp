/*
 * Holds the fixed list of feed kinds, sets up a new feed for a chosen kind and presents the list
 * as a Qt model. The list in kinds() is the common source: lookups by identifier search it, and
 * the model takes its rows from it. An empty unavailableReason is what makes a kind available,
 * both for canChoose and for the flags and tool tip of its row. prepareFeed compares identifiers
 * itself, so a kind added to the list needs a branch there as well.
 */
#include "feedsettingscore/NewFeedKinds.h"

#include "model/extensions/NVLPodcastCategory.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>

namespace NewFeedKinds {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("NewFeedKinds", text);
}

} // namespace

const QList<Kind>& kinds()
{
    // Built once, on the first call, so the names are translated with the translators installed at
    // that moment and stay that way.
    static const QList<Kind> all{
        {StandardRSS, tr("Standard"), QStringLiteral("NewStandardFeed"), {}},
        {ApplePodcast, tr("Podcast"), QStringLiteral("NewPodcastFeed"), {}},
        {SparkleAppcast, tr("Sparkle Appcast"), QStringLiteral("NewSparkleFeed"), {}},
    };
    return all;
}

const Kind* kindNamed(const QString& kind)
{
    for (const Kind& entry : kinds()) {
        if (entry.kind == kind) {
            // The pointer leads into the static list, so it stays valid after the call and must
            // not be deleted.
            return &entry;
        }
    }
    return nullptr;
}

bool canChoose(const QString& kind)
{
    const Kind* entry = kindNamed(kind);
    return entry && entry->unavailableReason.isEmpty();
}

bool prepareFeed(NVLFeed* feed, const QString& kind)
{
    NVLFeedSettings* settings = feed->settings();
    if (!settings) {
        return false;
    }
    settings->setItemEditingMode(NewFeedItemEditingMode);
    // In each branch the extension flags are set before updateForFeedExtensions(), which takes no
    // arguments and so depends on what the feed already holds. The podcast attributes are asked
    // for only after that call.
    if (kind == ApplePodcast) {
        settings->setUsePodcastsExtension(true);
        settings->setUseSpotifyExtension(true);
        settings->setUsePodcastIndexExtension(true);
        feed->updateForFeedExtensions();
        if (NVLPodcastChannelAttributes* podcast = feed->podcastAttributes()) {
            if (auto* category = feed->managedObjectContext()->insertNewObject<NVLPodcastCategory>(
                    NVLPodcastCategory::entityName())) {
                podcast->addCategoriesObject(category);
            }
        }
    } else if (kind == SparkleAppcast) {
        settings->setUseSparkleExtension(true);
        feed->updateForFeedExtensions();
    } else if (kind != StandardRSS) {
        // An unknown kind leaves here, before the feed type is updated.
        return false;
    }
    // Runs after the branches so that the feed type follows from the extensions just switched on;
    // for a standard feed none are switched on here.
    feed->updateFeedTypeFromExtensions();
    return true;
}

} // namespace NewFeedKinds

FeedKindListModel::FeedKindListModel(QObject* parent) : QAbstractListModel(parent), m_kinds(NewFeedKinds::kinds())
{
}

int FeedKindListModel::rowCount(const QModelIndex& parent) const
{
    // A list has no rows below its rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(m_kinds.size());
}

QVariant FeedKindListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const NewFeedKinds::Kind& kind = m_kinds.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return kind.name;
    case Qt::DecorationRole:
        // All pictures are made in one go, in the order of m_kinds, so a row number finds its own
        // picture. The cache is mutable because data() is const.
        if (m_images.isEmpty()) {
            // Made on first use, once the application's resources are registered.
            for (const NewFeedKinds::Kind& entry : std::as_const(m_kinds)) {
                m_images.append(QIcon(QStringLiteral(":/icons/%1.svg").arg(entry.imageName)));
            }
        }
        return m_images.at(index.row());
    case Qt::ToolTipRole:
        return kind.unavailableReason.isEmpty() ? QVariant() : QVariant(kind.unavailableReason);
    case KindRole:
        return kind.kind;
    default:
        return {};
    }
}

Qt::ItemFlags FeedKindListModel::flags(const QModelIndex& index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return Qt::NoItemFlags;
    }
    const NewFeedKinds::Kind& kind = m_kinds.at(index.row());
    // Without the enabled and selectable flags a view shows the row but does not let it be picked.
    return kind.unavailableReason.isEmpty() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                                            : Qt::ItemNeverHasChildren;
}

QModelIndex FeedKindListModel::indexOfKind(const QString& kind) const
{
    for (qsizetype row = 0; row < m_kinds.size(); ++row) {
        if (m_kinds.at(row).kind == kind) {
            return index(int(row));
        }
    }
    // An unknown kind gives an invalid index.
    return {};
}
