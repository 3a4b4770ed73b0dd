/*
 * Holds what the intent handlers share: a factory that turns an intent's name into its handler,
 * access to the library and its contexts, default answers about parameters and the lookup and
 * listing of feeds. library() is asked anew at each call, so a handler notices when the
 * application starts to close. A handler can work in a child context and save it through
 * saveChildContext, which logs a failure and leaves the reply to the caller. The free functions at
 * the end build errors and check that a path leads to a readable regular file.
 */
#include "automation/NVLIntentHandler.h"

#include "automation/IntentConversions.h"
#include "automation/NVLFeedIntentHandlers.h"
#include "automation/NVLItemIntentHandlers.h"

#include "library/LibraryAccess.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::unique_ptr<NVLIntentHandler> NVLIntentHandler::handlerForIntent(const QString& intent,
                                                                     const AutomationEnvironment& environment)
{
    using Factory = std::unique_ptr<NVLIntentHandler> (*)(const AutomationEnvironment&);
    // Built at the first call and shared from then on. The lambdas capture nothing, which is what
    // lets them convert to plain function pointers. A new intent needs an entry here, or no
    // handler is made for it.
    static const QHash<QString, Factory> table = {
        {QStringLiteral("AddNewItemToFeed"),
         [](const AutomationEnvironment& e) -> std::unique_ptr<NVLIntentHandler> {
             return std::make_unique<NVLAddNewItemToFeedIntentHandler>(e);
         }},
        {QStringLiteral("SetPropertiesOnItem"),
         [](const AutomationEnvironment& e) -> std::unique_ptr<NVLIntentHandler> {
             return std::make_unique<NVLSetPropertiesOnItemIntentHandler>(e);
         }},
        {QStringLiteral("SetPodcastPropertiesOnItem"),
         [](const AutomationEnvironment& e) -> std::unique_ptr<NVLIntentHandler> {
             return std::make_unique<NVLSetPodcastPropertiesOnItemIntentHandler>(e);
         }},
        {QStringLiteral("SetSparklePropertiesOnItem"),
         [](const AutomationEnvironment& e) -> std::unique_ptr<NVLIntentHandler> {
             return std::make_unique<NVLSetSparklePropertiesOnItemIntentHandler>(e);
         }},
        {QStringLiteral("FindFeeds"),
         [](const AutomationEnvironment& e) -> std::unique_ptr<NVLIntentHandler> {
             return std::make_unique<NVLFindFeedsIntentHandler>(e);
         }},
        {QStringLiteral("FindItems"),
         [](const AutomationEnvironment& e) -> std::unique_ptr<NVLIntentHandler> {
             return std::make_unique<NVLFindItemsIntentHandler>(e);
         }},
        {QStringLiteral("ExportFeed"),
         [](const AutomationEnvironment& e) -> std::unique_ptr<NVLIntentHandler> {
             return std::make_unique<NVLExportFeedIntentHandler>(e);
         }},
        {QStringLiteral("RemoveItems"),
         [](const AutomationEnvironment& e) -> std::unique_ptr<NVLIntentHandler> {
             return std::make_unique<NVLRemoveItemsIntentHandler>(e);
         }},
        {QStringLiteral("PublishFeed"),
         [](const AutomationEnvironment& e) -> std::unique_ptr<NVLIntentHandler> {
             return std::make_unique<NVLPublishFeedIntentHandler>(e);
         }},
        {QStringLiteral("ReloadFeed"),
         [](const AutomationEnvironment& e) -> std::unique_ptr<NVLIntentHandler> {
             return std::make_unique<NVLReloadFeedIntentHandler>(e);
         }},
    };
    // value() gives a null pointer for a name that is not in the table, so an unknown intent
    // yields no handler. Names must match exactly, case included.
    const Factory factory = table.value(intent);
    return factory ? factory(environment) : nullptr;
}

NVLLibrary* NVLIntentHandler::library() const
{
    // isClosing may be left unset, which counts as not closing; it is tested first so that an
    // unset one is not called.
    if (!m_environment.library || (m_environment.isClosing && m_environment.isClosing())) {
        return nullptr;
    }
    return m_environment.library->library();
}

nvl::ManagedObjectContext* NVLIntentHandler::mainContext() const
{
    // Does not ask isClosing, so a context may be returned while library() already gives null.
    return m_environment.library ? m_environment.library->mainContext() : nullptr;
}

std::unique_ptr<nvl::ManagedObjectContext> NVLIntentHandler::makeChildContext() const
{
    auto child = std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
    child->setParentContext(mainContext());
    // The child is dropped once saved: the checks its objects would run after the save (a whole
    // feed's, for one added item) are made by the main context on the objects it keeps.
    child->setSkipsDidSaveHooks(true);
    return child;
}

bool NVLIntentHandler::saveChildContext(nvl::ManagedObjectContext& child, const char* logFormat) const
{
    const nvl::Result<void> saved = child.save();
    if (!saved) {
        // logFormat needs %1 for the class name and %2 for the error. Both are filled in one pass,
        // so a "%1" inside the class name or error text stays as it is. The outer "%s" keeps
        // percent signs in the message from being read as a format.
        qWarning("%s",
                 qUtf8Printable(QString::fromUtf8(logFormat).arg(className(), saved.error().localizedDescription())));
        return false;
    }
    return true;
}

std::optional<NVLResolutionResult> NVLIntentHandler::resolve(const QString&, const IntentParameters&)
{
    // By default a handler has no say about a parameter; subclasses override this for those they
    // know.
    return std::nullopt;
}

std::optional<NVLIntentHandler::Options> NVLIntentHandler::provideOptions(const QString&, const IntentParameters&)
{
    return std::nullopt;
}

QList<QVariantMap> NVLIntentHandler::feedOptions(bool localized) const
{
    nvl::ManagedObjectContext* context = mainContext();
    // No context and a failed fetch both give an empty list.
    if (!context) {
        return {};
    }
    const auto fetched = context->fetch(nvl::FetchRequest(NVLFeed::entityName()));
    if (!fetched) {
        return {};
    }
    QList<NVLFeed*> feeds;
    for (nvl::ManagedObject* object : *fetched) {
        // The cast is unchecked and relies on the request above naming the feed entity.
        feeds.append(static_cast<NVLFeed*>(object));
    }
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(feeds.begin(), feeds.end(), [&](const NVLFeed* a, const NVLFeed* b) {
        // The collator puts "Feed 2" before "Feed 10" and ignores case. The plain comparison goes
        // by character codes, so "Feed 10" comes first and "Zoo" precedes "apple".
        return localized ? collator.compare(a->name(), b->name()) < 0 : a->name() < b->name();
    });
    QList<QVariantMap> options;
    for (const NVLFeed* feed : feeds) {
        options.append(IntentConversions::intentsFeed(feed).toVariantMap());
    }
    return options;
}

NVLResolutionResult NVLIntentHandler::resolveFeed(const IntentParameters& intent) const
{
    const NVLFeed* feed =
        IntentConversions::feedWithIdentifier(intent.identifier(QStringLiteral("feed")), mainContext());
    // An absent parameter and an identifier that finds nothing get the same answer: the caller has
    // to name a feed.
    if (!intent.has(QStringLiteral("feed")) || !feed) {
        return NVLResolutionResult::needsValue();
    }
    return NVLResolutionResult::successWithResolvedFeed(IntentConversions::intentsFeed(feed));
}

nvl::Error intentError(const QString& domain, int code, const QString& description)
{
    return nvl::Error(domain, code, description);
}

bool canAccessFileForReading(const QString& path)
{
    // A relative path would depend on the process's working directory.
    if (!QFileInfo(path).isAbsolute()) {
        return false;
    }
    // Opened without blocking and checked on the open file: a FIFO swapped in after a check of
    // the name could otherwise hold the GUI thread.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    struct stat status = {};
    // fstat describes the file that was opened, whatever the name points to by now. A successful
    // open is not enough, as a directory can be opened for reading too: "/tmp" gets this far and
    // is refused here.
    const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    ::close(descriptor);
    return regular;
}
