#pragma once

#include "model/generated/NVLWeblogAccessors.h"
#include "model/publishing/NVLServerValidation.h"

#include <QStringList>

#include <optional>

// The weblog account of one feed: addresses, API kind, user name and the password, which lives in
// the keychain (under the site's host and path and the user name) and in memory, never in the
// store. Its categories and tags are lists of names kept as JSON text.
class NVLWeblog final : public NVLWeblogAccessors, public NVLServerValidation {
public:
    enum Protocol : qint64 { MetaWeblogProtocol = 0, WordPressProtocol = 1, MovableTypeProtocol = 2 };
    enum Software : qint64 {
        UnknownSoftware = 0,
        WordPressSoftware = 1,
        MovableTypeSoftware = 2,
        GenericMovableTypeSoftware = 1000,
        GenericMetaWeblogSoftware = 1001,
    };

    NVLWeblog() = default;

    // The software of an RSD engine name: "WordPress" 1, a name beginning with "MovableType" 2,
    // anything else 0.
    static qint64 weblogSoftwareForEngineName(const QString& engineName);
    // The software of an RSD API name: "WordPress" 1, "MetaWeblog" 1001, "MovableType" 2, else 0.
    static qint64 weblogSoftwareForAPIName(const QString& apiName);

    bool shouldSavePassword() const;
    // The password in memory, else (when it is to be kept) the keychain's, which is then held.
    QString password() const override;
    // The password this run holds (typed); the keychain is not asked.
    QString passwordInMemory() const { return NVLWeblogAccessors::password(); }
    // The same, with the error of a keychain that could not be read where password() answers
    // an empty one.
    [[nodiscard]] nvl::Result<QString> readPassword() const;
    void setPassword(const QString& value) override;
    // Keeps the current password under the new address as well.
    void setSiteURL(const QUrl& value) override;
    void setSavePassword(bool value) override;
    // Writes a non-empty password to the keychain when it is to be kept.
    void savePasswordToKeychain(const QString& password);
    // Whether the keychain holds this weblog's password, asked by attributes alone (no secret is
    // read); an error when the keychain cannot be asked.
    [[nodiscard]] nvl::Result<bool> holdsKeychainPassword() const;
    // The error of the last keychain write, if it failed.
    const std::optional<nvl::Error>& keychainError() const { return m_keychainError; }

    // The category names: parsed from categoryNames when it is set, else the list last set (an
    // empty list stays empty), else none.
    QStringList categoryList() const;
    void setCategoryList(const QStringList& categories);
    void setCategoryNames(const QString& value) override;
    QStringList tagList() const;
    void setTagList(const QStringList& tags);
    void setTagNames(const QString& value) override;

    bool canGetCategories() const { return true; }
    bool canGetTags() const { return protocol() == WordPressProtocol || software() == WordPressSoftware; }

    // The settings for the publish log, eight lines; the password only as set or empty.
    QString logDescriptionString() const;

    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

protected:
    QVariantMap currentErrors() const override;
    QVariant decodeValueForKey(const QString& key) const override;

private:
    std::optional<nvl::Error> m_keychainError;
};
