/*
 * Holds the answers that intent handlers give: responses to a handled intent and results of
 * resolving one parameter. NVLIntentResponse stores a code and a property dictionary; the derived
 * classes add codes, setters and factories but no fields, so a copy made through the base type
 * keeps the whole answer. Intents objects are turned into dictionaries as they are set, so a
 * response keeps no link to them. NVLResolutionResult is separate from these and pairs a kind with
 * a value whose type depends on the kind.
 */
#pragma once

#include "automation/NVLIntentsObjects.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

// The answers of the ten intents. Every response has a code (4 success, 5 failure, the intent's
// own codes from 100) and the properties of its intent's table; the factories make the responses
// of the codes that carry properties. They are plain values: what the bus sends is
// properties() under the code.
class NVLIntentResponse {
public:
    static constexpr qint64 Success = 4;
    static constexpr qint64 Failure = 5;

    // Failure is the default, so a response whose code was never set does not read as a success.
    explicit NVLIntentResponse(qint64 code = Failure) : m_code(code) {}

    qint64 code() const { return m_code; }
    void setCode(qint64 code) { m_code = code; }
    const QVariantMap& properties() const { return m_properties; }
    // A key that was never set gives an invalid QVariant, not an error.
    QVariant value(const QString& key) const { return m_properties.value(key); }
    // Setting a key again replaces the earlier value.
    void setValue(const QString& key, const QVariant& value) { m_properties.insert(key, value); }

private:
    qint64 m_code;
    QVariantMap m_properties;
};

// The codes from 100 are counted per class: 100 is InvalidEnclosureFile here and ItemNotFound in
// NVLSetPropertiesOnItemIntentResponse, so such a code can be read just together with its intent.
class NVLAddNewItemToFeedIntentResponse final : public NVLIntentResponse {
public:
    static constexpr qint64 InvalidEnclosureFile = 100;
    using NVLIntentResponse::NVLIntentResponse;
    // The item is copied into a dictionary at this moment; later changes to the object do not
    // reach the response.
    void setItem(const NVLIntentsFeedItem& item) { setValue(QStringLiteral("item"), item.toVariantMap()); }
    static NVLAddNewItemToFeedIntentResponse
    invalidEnclosureFileIntentResponseWithEnclosureErrorString(const QString& text);
};

class NVLSetPropertiesOnItemIntentResponse final : public NVLIntentResponse {
public:
    static constexpr qint64 ItemNotFound = 100;
    static constexpr qint64 EnclosureFileNotAccessible = 101;
    static constexpr qint64 InvalidEnclosureFile = 102;
    // For a call that gives both a file and an enclosure address, type or length.
    static constexpr qint64 EnclosureConflict = 103;
    using NVLIntentResponse::NVLIntentResponse;
    void setItem(const NVLIntentsFeedItem& item) { setValue(QStringLiteral("item"), item.toVariantMap()); }
    static NVLSetPropertiesOnItemIntentResponse
    invalidEnclosureFileIntentResponseWithEnclosureErrorString(const QString& text);
};

class NVLSetPodcastPropertiesOnItemIntentResponse final : public NVLIntentResponse {
public:
    static constexpr qint64 PodcastExtensionNotUsed = 100;
    static constexpr qint64 InvalidArtwork = 101;
    static constexpr qint64 ItemNotFound = 102;
    // For a call that gives both an image file and an image address.
    static constexpr qint64 ArtworkConflict = 103;
    using NVLIntentResponse::NVLIntentResponse;
    void setItem(const NVLIntentsFeedItem& item) { setValue(QStringLiteral("item"), item.toVariantMap()); }
    static NVLSetPodcastPropertiesOnItemIntentResponse
    invalidArtworkIntentResponseWithImageErrorString(const QString& text);
};

class NVLSetSparklePropertiesOnItemIntentResponse final : public NVLIntentResponse {
public:
    static constexpr qint64 AppcastExtensionNotUsed = 100;
    static constexpr qint64 ItemNotFound = 101;
    using NVLIntentResponse::NVLIntentResponse;
    void setItem(const NVLIntentsFeedItem& item) { setValue(QStringLiteral("item"), item.toVariantMap()); }
};

class NVLFindFeedsIntentResponse final : public NVLIntentResponse {
public:
    using NVLIntentResponse::NVLIntentResponse;
    void setFeeds(const QList<NVLIntentsFeed>& feeds)
    {
        // Stored as a QList of QVariantMap, not as a QVariantList, so code that tests the
        // variant's type must look for that. An empty list is still stored under its key.
        setValue(QStringLiteral("feeds"), QVariant::fromValue(intentsObjectList(feeds)));
    }
};

class NVLFindItemsIntentResponse final : public NVLIntentResponse {
public:
    using NVLIntentResponse::NVLIntentResponse;
    void setItems(const QList<NVLIntentsFeedItem>& items)
    {
        setValue(QStringLiteral("items"), QVariant::fromValue(intentsObjectList(items)));
    }
};

class NVLExportFeedIntentResponse final : public NVLIntentResponse {
public:
    static constexpr qint64 ExportFailed = 100;
    using NVLIntentResponse::NVLIntentResponse;
    // AutomationFile is declared as a metatype in the objects header, so it goes into the variant
    // through fromValue; the file's bytes travel inside the response.
    void setFile(const AutomationFile& file) { setValue(QStringLiteral("file"), QVariant::fromValue(file)); }
    void setFeed(const NVLIntentsFeed& feed) { setValue(QStringLiteral("feed"), feed.toVariantMap()); }
    static NVLExportFeedIntentResponse exportFailedIntentResponseWithExportError(const QString& text);
};

// Has no codes or properties of its own, so it tells just success or failure.
class NVLRemoveItemsIntentResponse final : public NVLIntentResponse {
public:
    using NVLIntentResponse::NVLIntentResponse;
};

class NVLPublishFeedIntentResponse final : public NVLIntentResponse {
public:
    static constexpr qint64 AlreadyBeingPublished = 100;
    static constexpr qint64 PublishingNotSetUp = 101;
    static constexpr qint64 FailedToValidate = 102;
    static constexpr qint64 PublishingFailed = 103;
    using NVLIntentResponse::NVLIntentResponse;
    void setFeed(const NVLIntentsFeed& feed) { setValue(QStringLiteral("feed"), feed.toVariantMap()); }
    static NVLPublishFeedIntentResponse alreadyBeingPublishedIntentResponseWithFeed(const NVLIntentsFeed& feed);
    static NVLPublishFeedIntentResponse publishingNotSetUpIntentResponseWithFeed(const NVLIntentsFeed& feed);
    static NVLPublishFeedIntentResponse failedToValidateIntentResponseWithFeed(const NVLIntentsFeed& feed);
    static NVLPublishFeedIntentResponse publishingFailedIntentResponseWithFeed(const NVLIntentsFeed& feed,
                                                                               const QString& publishingError);
};

class NVLReloadFeedIntentResponse final : public NVLIntentResponse {
public:
    static constexpr qint64 CannotReload = 100;
    static constexpr qint64 FileNotAccessible = 101;
    static constexpr qint64 NoSourceURL = 102;
    using NVLIntentResponse::NVLIntentResponse;
    void setFeed(const NVLIntentsFeed& feed) { setValue(QStringLiteral("feed"), feed.toVariantMap()); }
    static NVLReloadFeedIntentResponse cannotReloadIntentResponseWithReloadError(const QString& text);
};

// The answer of a resolve: success with the resolved value, a value needed, none required,
// unsupported (with a reason), a choice among values, or a value to confirm. The typed factories
// of the intents' parameter types are these under their own names.
class NVLResolutionResult final {
public:
    // The kind decides what value() holds: the resolved value for Success, a qint64 reason for
    // Unsupported, a QVariantList for Disambiguation, the value to confirm for
    // ConfirmationRequired, and an invalid QVariant for NeedsValue and NotRequired. A new kind
    // also needs its name in kindName().
    enum class Kind { Success, NeedsValue, NotRequired, Unsupported, Disambiguation, ConfirmationRequired };

    // The value is held as given, with no check that it suits the parameter.
    static NVLResolutionResult success(const QVariant& value) { return {Kind::Success, value}; }
    static NVLResolutionResult needsValue() { return {Kind::NeedsValue, {}}; }
    static NVLResolutionResult notRequired() { return {Kind::NotRequired, {}}; }
    static NVLResolutionResult unsupportedWithReason(qint64 reason) { return {Kind::Unsupported, reason}; }
    static NVLResolutionResult disambiguation(const QVariantList& values) { return {Kind::Disambiguation, values}; }
    static NVLResolutionResult confirmationRequired(const QVariant& value)
    {
        return {Kind::ConfirmationRequired, value};
    }

    // NVLIntentsFeedResolutionResult and its kin.
    static NVLResolutionResult successWithResolvedFeed(const NVLIntentsFeed& feed)
    {
        return success(feed.toVariantMap());
    }
    static NVLResolutionResult successWithResolvedFeedItem(const NVLIntentsFeedItem& item)
    {
        return success(item.toVariantMap());
    }
    static NVLResolutionResult successWithResolvedFolder(const NVLIntentsFolder& folder)
    {
        return success(folder.toVariantMap());
    }
    // An enumeration's value (NVLIntentsEpisodeTypeResolutionResult and the other seven).
    static NVLResolutionResult successWithResolvedEnumeration(qint64 value) { return success(value); }
    // Enumerations travel as their number; 2, for example, is held as the qint64 2 and not as a
    // name.
    static NVLResolutionResult confirmationRequiredWithEnumerationToConfirm(qint64 value)
    {
        return confirmationRequired(value);
    }
    // NVLAddNewItemToFeedEnclosureUploadFileResolutionResult: reason 1, the file is a folder or a
    // package.
    static constexpr qint64 EnclosureFileIsFolderOrPackage = 1;
    static NVLResolutionResult unsupportedForReason(qint64 reason) { return unsupportedWithReason(reason); }

    Kind kind() const { return m_kind; }
    const QVariant& value() const { return m_value; }
    // "success", "needsValue", "notRequired", "unsupported", "disambiguation", "confirmationRequired".
    QString kindName() const;

private:
    // Private, so new results come from the factories and each kind keeps the value type that
    // belongs to it.
    NVLResolutionResult(Kind kind, QVariant value) : m_kind(kind), m_value(std::move(value)) {}

    Kind m_kind;
    QVariant m_value;
};
