#pragma once

#include <QDateTime>

// Whether an item still has to be published, and whether it may go into a feed published now.
// Pure functions over the dates involved, so that the rules can be checked without a store.
namespace ItemPublishingStatus {

enum Status : quint64 {
    // A draft, or an item published and unchanged since.
    NothingToPublish = 0,
    // New or changed since the feed was last published or reloaded.
    ToBePublished = 1,
    // Published automatically at its publication date.
    Scheduled = 2,
};

// What of a feed's publishing settings, `futureItemsAction`, means.
enum FutureItemsAction : qint64 {
    PublishFutureItems = 0,
    HoldBackFutureItems = 1,
    HoldBackAndScheduleFutureItems = 2,
};

struct Inputs {
    bool isDraft = false;
    QDateTime pubDate;
    QDateTime dateLastEdited;
    QDateTime dateLastPublished;
    // Of the item's feed.
    QDateTime feedDateLastPublished;
    QDateTime feedDateLastReloaded;
    qint64 futureItemsAction = PublishFutureItems;
};

Status publishingStatus(const Inputs& inputs, const QDateTime& now);
// publishDate is the time the feed is written for (the writer passes now + 60 s).
bool shouldPublishOnDate(const Inputs& inputs, const QDateTime& publishDate);

} // namespace ItemPublishingStatus
