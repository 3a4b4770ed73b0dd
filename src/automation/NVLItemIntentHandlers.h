/*
 * Declares intent handlers that share the constructors and interface of NVLIntentHandler and
 * differ in how much of it they override. Each names itself through className() and does its work
 * in handle(), which is given a Completion to answer through instead of returning a result.
 * resolve() and provideOptions() are overridden only by handlers that declare them; for the others
 * the base class decides.
 */
#pragma once

#include "automation/NVLIntentHandler.h"

// Pointers are all this header needs, so a source file that uses the members of these classes has
// to include their own headers.
class NVLCategory;
class NVLFeedItem;

// The four intents that make an item or change one: AddNewItemToFeed, SetPropertiesOnItem,
// SetPodcastPropertiesOnItem and SetSparklePropertiesOnItem.
class NVLAddNewItemToFeedIntentHandler final : public NVLIntentHandler {
public:
    using NVLIntentHandler::NVLIntentHandler;
    // The name is typed out by hand, so renaming the class leaves this text as it was.
    QString className() const override { return QStringLiteral("NVLAddNewItemToFeedIntentHandler"); }
    void handle(const IntentParameters& intent, const Completion& completion) override;
    std::optional<NVLResolutionResult> resolve(const QString& parameter, const IntentParameters& intent) override;
    std::optional<Options> provideOptions(const QString& parameter, const IntentParameters& intent) override;

    // Being inline, the constant is defined here and needs no definition in a source file.
    static inline const QString ErrorDomain = QStringLiteral("NVLAddNewItemToFeedErrorDomain");
};

class NVLSetPropertiesOnItemIntentHandler final : public NVLIntentHandler {
public:
    using NVLIntentHandler::NVLIntentHandler;
    QString className() const override { return QStringLiteral("NVLSetPropertiesOnItemIntentHandler"); }
    void handle(const IntentParameters& intent, const Completion& completion) override;
    std::optional<Options> provideOptions(const QString& parameter, const IntentParameters& intent) override;

    static inline const QString ErrorDomain = QStringLiteral("NVLSetPropertiesOnItemErrorDomain");

private:
    // The item's own values: texts, addresses, guid, date and the permanent-link flag.
    static void setItemValues(NVLFeedItem* item, const IntentParameters& intent);
};

// Overrides neither resolve() nor provideOptions(), so questions about its parameters get the base
// class's answers.
class NVLSetPodcastPropertiesOnItemIntentHandler final : public NVLIntentHandler {
public:
    using NVLIntentHandler::NVLIntentHandler;
    QString className() const override { return QStringLiteral("NVLSetPodcastPropertiesOnItemIntentHandler"); }
    void handle(const IntentParameters& intent, const Completion& completion) override;
};

class NVLSetSparklePropertiesOnItemIntentHandler final : public NVLIntentHandler {
public:
    using NVLIntentHandler::NVLIntentHandler;
    QString className() const override { return QStringLiteral("NVLSetSparklePropertiesOnItemIntentHandler"); }
    void handle(const IntentParameters& intent, const Completion& completion) override;
};

// The categories the identifiers name in context, in their order; those not found are skipped.
QList<NVLCategory*> categoriesWithIdentifiers(const QStringList& identifiers, nvl::ManagedObjectContext* context);
