#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QMutex>
#include <QUrl>
#include <QVariant>

#include <memory>

class NVLSecureResourceAccessCounting;
class NVLSecureResourceHandling;

namespace nvl {
class ManagedObject;
}

Q_DECLARE_LOGGING_CATEGORY(lcBookmarkedURL)

// One bookmark-backed URL property of a library object: the stored bookmark data, the resolved
// URL the store caches until that data changes, and the URL held while the object uses it,
// counted for its owner by the library manager.
class NVLBookmarkedURL final {
public:
    // The log texts of one property.
    struct Messages {
        const char* resolve;  // "%1": the error
        const char* access;   // no argument
        const char* creation; // "%1": the error
    };
    // One property of an owner class, defined once for all its objects: its log texts and the
    // owner's accessors of the stored data and of the cached URL. setURL must be the generated
    // accessor, not the owner's override that leads here.
    struct Property {
        Messages messages;
        QByteArray (*data)(const nvl::ManagedObject& owner);
        void (*setData)(nvl::ManagedObject& owner, const QByteArray& data);
        void (*setURL)(nvl::ManagedObject& owner, const QVariant& url);
    };

    // property must outlive the owner (a constant of the owner's class).
    NVLBookmarkedURL(NVLSecureResourceHandling* owner, const Property& property);
    ~NVLBookmarkedURL();
    NVLBookmarkedURL(const NVLBookmarkedURL&) = delete;
    NVLBookmarkedURL& operator=(const NVLBookmarkedURL&) = delete;

    // The decoded value of the property: the stored data resolved (this computer's only), its URL
    // held and the owner registered; an invalid value when there is no data or it does not
    // resolve (logged).
    QVariant resolve() const;
    // Takes a newly chosen URL: stores its bookmark data (empty when there is no URL or no data
    // can be made, logged), holds it in place of the previous one, and caches the URL it resolves
    // to. Storing the data drops the URL the store had decoded from the old data.
    void setURL(const QUrl& url);
    // Lets go of the held URL and, while the owner holds values of its own, of the cached one.
    void stopAccessing();
    // Lets go of the held URL.
    void release();
    QUrl heldURL() const;

private:
    void hold(const QUrl& url) const;
    nvl::ManagedObject& ownerObject() const;

    NVLSecureResourceHandling* m_owner;
    const Property& m_property;
    mutable QMutex m_mutex;
    mutable QUrl m_heldURL;
    mutable std::shared_ptr<NVLSecureResourceAccessCounting> m_counting;
};
