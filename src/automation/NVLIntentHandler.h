#pragma once

#include "automation/AutomationEnvironment.h"
#include "automation/IntentParameters.h"
#include "automation/NVLIntentResponses.h"

#include "platform/foundation/Error.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class NVLLibrary;
namespace nvl {
class ManagedObjectContext;
}

// The base of the ten intent handlers. A handler is made for one call and answers it exactly once
// through its completion; every handler except ReloadFeed answers before handle() returns. Changes
// go through a main-queue child context of the library's main context, saved once: an answer other
// than success drops the child, and the library stays as it was.
class NVLIntentHandler {
public:
    using Completion = std::function<void(const NVLIntentResponse& response)>;
    using Options = nvl::Result<QList<QVariantMap>>;

    explicit NVLIntentHandler(AutomationEnvironment environment) : m_environment(std::move(environment)) {}
    virtual ~NVLIntentHandler() = default;
    NVLIntentHandler(const NVLIntentHandler&) = delete;
    NVLIntentHandler& operator=(const NVLIntentHandler&) = delete;

    // A new handler of the intent's class; null for a name that is no intent.
    static std::unique_ptr<NVLIntentHandler> handlerForIntent(const QString& intent,
                                                              const AutomationEnvironment& environment);

    // The loaded library; null before it has loaded and once it is closing.
    NVLLibrary* library() const;
    // The class name the log lines carry.
    virtual QString className() const = 0;

    virtual void handle(const IntentParameters& intent, const Completion& completion) = 0;
    // Nothing for a parameter the intent resolves no value for.
    virtual std::optional<NVLResolutionResult> resolve(const QString& parameter, const IntentParameters& intent);
    // Nothing for a parameter the intent offers no options for.
    virtual std::optional<Options> provideOptions(const QString& parameter, const IntentParameters& intent);

protected:
    const AutomationEnvironment& environment() const { return m_environment; }
    nvl::ManagedObjectContext* mainContext() const;
    // A main-queue child of the main context.
    std::unique_ptr<nvl::ManagedObjectContext> makeChildContext() const;
    // Saves the child once; a failure writes the log line ("%1" the class name, "%2" the error).
    bool saveChildContext(nvl::ManagedObjectContext& child, const char* logFormat) const;
    // Every feed of the main context converted, sorted by name (localized: by the locale's rules,
    // else plain comparison).
    QList<QVariantMap> feedOptions(bool localized) const;
    // The feed the intent's "feed" names, converted again from the main context.
    NVLResolutionResult resolveFeed(const IntentParameters& intent) const;

private:
    AutomationEnvironment m_environment;
};

// The error names of failed options requests: domain and code.
nvl::Error intentError(const QString& domain, int code, const QString& description);

// Whether a path names a regular file this process can open for reading: the automation's form of
// opening a security-scoped file.
bool canAccessFileForReading(const QString& path);
