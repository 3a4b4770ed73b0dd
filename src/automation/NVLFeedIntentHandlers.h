#pragma once

#include "automation/NVLIntentHandler.h"

#include <memory>

class NVLFeed;
namespace nvl {
class OperationQueue;
}

// The six intents that search the library and act on whole feeds: FindFeeds, FindItems,
// ExportFeed, RemoveItems, PublishFeed and ReloadFeed.
class NVLFindFeedsIntentHandler final : public NVLIntentHandler {
public:
    using NVLIntentHandler::NVLIntentHandler;
    QString className() const override { return QStringLiteral("NVLFindFeedsIntentHandler"); }
    void handle(const IntentParameters& intent, const Completion& completion) override;
    std::optional<Options> provideOptions(const QString& parameter, const IntentParameters& intent) override;
};

class NVLFindItemsIntentHandler final : public NVLIntentHandler {
public:
    using NVLIntentHandler::NVLIntentHandler;
    QString className() const override { return QStringLiteral("NVLFindItemsIntentHandler"); }
    void handle(const IntentParameters& intent, const Completion& completion) override;
    std::optional<NVLResolutionResult> resolve(const QString& parameter, const IntentParameters& intent) override;
    std::optional<Options> provideOptions(const QString& parameter, const IntentParameters& intent) override;
};

class NVLExportFeedIntentHandler final : public NVLIntentHandler {
public:
    using NVLIntentHandler::NVLIntentHandler;
    QString className() const override { return QStringLiteral("NVLExportFeedIntentHandler"); }
    void handle(const IntentParameters& intent, const Completion& completion) override;
    std::optional<NVLResolutionResult> resolve(const QString& parameter, const IntentParameters& intent) override;
    std::optional<Options> provideOptions(const QString& parameter, const IntentParameters& intent) override;
};

class NVLRemoveItemsIntentHandler final : public NVLIntentHandler {
public:
    using NVLIntentHandler::NVLIntentHandler;
    QString className() const override { return QStringLiteral("NVLRemoveItemsIntentHandler"); }
    void handle(const IntentParameters& intent, const Completion& completion) override;
};

class NVLPublishFeedIntentHandler final : public NVLIntentHandler {
public:
    using NVLIntentHandler::NVLIntentHandler;
    QString className() const override { return QStringLiteral("NVLPublishFeedIntentHandler"); }
    void handle(const IntentParameters& intent, const Completion& completion) override;
    std::optional<NVLResolutionResult> resolve(const QString& parameter, const IntentParameters& intent) override;
    std::optional<Options> provideOptions(const QString& parameter, const IntentParameters& intent) override;
};

// Lives until its reload has completed and its answer has gone out: the service keeps it.
class NVLReloadFeedIntentHandler final : public NVLIntentHandler {
public:
    explicit NVLReloadFeedIntentHandler(AutomationEnvironment environment);
    ~NVLReloadFeedIntentHandler() override;
    QString className() const override { return QStringLiteral("NVLReloadFeedIntentHandler"); }
    void handle(const IntentParameters& intent, const Completion& completion) override;
    std::optional<NVLResolutionResult> resolve(const QString& parameter, const IntentParameters& intent) override;
    std::optional<Options> provideOptions(const QString& parameter, const IntentParameters& intent) override;

    // Made on first use and kept for the handler's life.
    nvl::OperationQueue& operationQueue();

private:
    std::unique_ptr<nvl::OperationQueue> m_operationQueue;
};

// The feed's RSS document as the export writes it: into the process's private temporary folder
// under a fixed name, read back and removed. Nothing and the error when writing or reading fails.
nvl::Result<QByteArray> exportedFeedData(NVLFeed& feed);
// A text file of a feed, read whole; refused beyond the size of a feed download and when the path
// is not a regular file (a FIFO would block).
nvl::Result<QByteArray> readFeedFile(const QString& path);
