/*
 * Answers the cloud manager's callbacks without a user present. Reports become warnings in the
 * log, and the callbacks that carry a retry handler are answered with false before they return, so
 * the manager is not left waiting for a decision. New operations are not logged but handed to the
 * registered observer.
 */
#include "appcore/CloudLogDelegate.h"

void CloudLogDelegate::cloudDatabaseManagerInvalidCloudAccountStatus(NVLCloudDatabaseManager*,
                                                                     nvl::cloud::AccountStatus status,
                                                                     const std::optional<nvl::Error>& error,
                                                                     RetryHandler retryHandler)
{
    // With no error the last two places are filled with empty strings, so the line ends after the
    // status. The text behind qPrintable() lives until the end of this statement, which is long
    // enough for the call.
    qWarning("Cloud account not usable (%s)%s%s", qPrintable(nvl::cloud::unlocalizedAccountStatus(status)),
             error ? ": " : "", error ? qPrintable(error->debugDescription()) : "");
    retryHandler(false);
}

void CloudLogDelegate::cloudDatabaseManagerDidEncounterError(NVLCloudDatabaseManager*, const nvl::Error& error)
{
    qWarning("Cloud error: %s", qPrintable(error.debugDescription()));
}

void CloudLogDelegate::cloudDatabaseManagerDidEncounterErrorWithRetry(NVLCloudDatabaseManager*, const nvl::Error& error,
                                                                      RetryHandler retryHandler)
{
    qWarning("Cloud error, cloud operations taken offline: %s", qPrintable(error.debugDescription()));
    // Declines the retry at once, as nobody can be asked.
    retryHandler(false);
}

void CloudLogDelegate::cloudDatabaseManagerInitialSaveDidFail(NVLCloudDatabaseManager*, const nvl::Error& error)
{
    qWarning("The library could not be stored in the cloud: %s", qPrintable(error.debugDescription()));
}

void CloudLogDelegate::cloudDatabaseManagerDatabaseRemovedRemotely(NVLCloudDatabaseManager*)
{
    qWarning("The cloud library was removed by another computer; this library is no longer in the cloud.");
}

void CloudLogDelegate::cloudDatabaseManagerServerCopyRemains(NVLCloudDatabaseManager*, const nvl::Error& error)
{
    qWarning("The library is no longer in the cloud here, but its copy on the server remains: %s",
             qPrintable(error.debugDescription()));
}

void CloudLogDelegate::cloudDatabaseManagerDidAddOperation(NVLCloudDatabaseManager*,
                                                           const std::shared_ptr<NVLCloudOperation>& operation)
{
    // An empty std::function would throw when called, so the observer is checked first; a null
    // operation is dropped.
    if (m_operationObserver && operation) {
        m_operationObserver(operation);
    }
}
