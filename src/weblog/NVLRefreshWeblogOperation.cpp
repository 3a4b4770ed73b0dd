/*
 * Runs a refresh as a chain of connection callbacks: the categories are requested first, their
 * answer adds the missing ones to the feed, and then either the tags are requested or the
 * operation ends. The connection has put the names on the weblog before it calls back, so both
 * callbacks leave their list argument unused.
 */
#include "weblog/NVLRefreshWeblogOperation.h"

#include "weblog/WeblogLogging.h"

#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/weblog/NVLWeblog.h"

#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>

NVLRefreshWeblogOperation::NVLRefreshWeblogOperation(NVLWeblog* weblog, Environment environment)
    : NVLWeblogOperation(weblog, std::move(environment),
                         QCoreApplication::translate("Localizable", "Fetching categories for “%1”").arg(weblog->name()),
                         -1)
{
}

void NVLRefreshWeblogOperation::startRequests()
{
    (void)started(m_connection->getCategories());
}

void NVLRefreshWeblogOperation::weblogConnectionDidGetCategories(NVLWeblogConnection* connection, const QVariantList&)
{
    setAdditionalDescription(QCoreApplication::translate("Localizable", "Updating categories…"));
    // Stays false when the weblog, its publishing settings or its feed is missing, so the
    // operation then finishes without an error and without asking for tags.
    bool canGetTags = false;
    m_privateContext->performAndWait([&] {
        NVLWeblog* weblog = connection->weblog();
        NVLFeedPublishingSettings* settings = weblog ? weblog->feedPublishingSettings() : nullptr;
        NVLFeed* feed = settings ? settings->feed() : nullptr;
        if (!feed) {
            return;
        }
        canGetTags = weblog->canGetTags();
        for (const QString& name : weblog->categoryList()) {
            if (!feed->itemCategoryWithName(name, QString())) {
                auto* category = m_privateContext->insertNewObject<NVLCategory>(NVLCategory::entityName());
                category->setName(name);
                feed->addItemCategoriesObject(category);
            }
        }
        if (m_privateContext->hasChanges()) {
            // A failed save is logged and does not stop the refresh, which goes on to the tags or
            // to its end.
            if (auto saved = m_privateContext->save(); !saved) {
                qCWarning(lcWeblog).noquote() << QStringLiteral("Cannot save after refreshing blog categories: %1")
                                                     .arg(saved.error().debugDescription());
            }
        }
    });
    // Decided after performAndWait has returned, so the context's queue is not held while the
    // operation finishes or the next request starts.
    if (!canGetTags) {
        finishAndReportError(std::nullopt);
        return;
    }
    setAdditionalDescription(QCoreApplication::translate("Localizable", "Getting tags…"));
    (void)started(m_connection->getTags());
}

void NVLRefreshWeblogOperation::weblogConnectionDidGetTags(NVLWeblogConnection*, const QStringList&)
{
    finishAndReportError(std::nullopt);
}
