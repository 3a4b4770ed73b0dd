#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QList>
#include <QString>

class NVLFeed;

// The kinds of feed the new-feed sheet makes, what choosing one sets on the new feed, and the
// tiles the sheet's chooser shows them as.
namespace NewFeedKinds {

inline const QString StandardRSS = QStringLiteral("NVLNewFeedKindStandardRSS");
inline const QString ApplePodcast = QStringLiteral("NVLNewFeedKindApplePodcast");
inline const QString SparkleAppcast = QStringLiteral("NVLNewFeedKindSparkleAppcast");

// Every new feed is written in rich text.
constexpr qint64 NewFeedItemEditingMode = 3;

struct Kind {
    QString kind;
    QString name;
    // The tile's picture: a resource of ours, named after the kind.
    QString imageName;
    // Why the tile cannot be chosen in this build; empty when it can.
    QString unavailableReason;
};

// Standard, Podcast, Sparkle Appcast, in this order.
const QList<Kind>& kinds();
const Kind* kindNamed(const QString& kind);
// Whether choosing the kind makes a feed and shows its editor.
bool canChoose(const QString& kind);

// What choosing the kind sets on a feed just inserted into the sheet's scratch context: the
// editing mode, the kind's extensions with their objects (a podcast also gets one empty category)
// and the feed type they imply. False, with the feed untouched beyond the editing mode, for a
// kind the sheet does not know.
bool prepareFeed(NVLFeed* feed, const QString& kind);

} // namespace NewFeedKinds

// The chooser's tiles: one row per kind, its name as the text, its picture as the decoration, and
// a kind that cannot be chosen yet shown disabled with the reason as its tool tip. The pictures
// are resources of the application, registered by whoever shows the model.
class FeedKindListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { KindRole = Qt::UserRole + 1 };

    explicit FeedKindListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QModelIndex indexOfKind(const QString& kind) const;

private:
    QList<NewFeedKinds::Kind> m_kinds;
    mutable QList<QIcon> m_images;
};
