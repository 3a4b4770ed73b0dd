#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QMutex>
#include <QUrl>
#include <QVariant>

#include <memory>

class NVLSecureResourceAccessCounting;
class NVLSecureResourceHandling;

Q_DECLARE_LOGGING_CATEGORY(lcBookmarkedURL)

// The access side of one bookmark-backed URL property of a library object: the URL held while
// the object uses it, counted for its owner by the library manager. The object stores the
// bookmark data itself; the store caches the resolved URL until that data changes.
class NVLBookmarkedURL final {
public:
    // The log texts of one property.
    struct Messages {
        const char* resolve;  // "%1": the error
        const char* access;   // no argument
        const char* creation; // "%1": the error
    };

    NVLBookmarkedURL(NVLSecureResourceHandling* owner, Messages messages);
    ~NVLBookmarkedURL();
    NVLBookmarkedURL(const NVLBookmarkedURL&) = delete;
    NVLBookmarkedURL& operator=(const NVLBookmarkedURL&) = delete;

    // Resolves stored data (this computer's only), holds the URL and registers the owner; an
    // invalid value when there is no data or it does not resolve (logged).
    QVariant resolve(const QByteArray& data) const;
    // Bookmark data for a newly chosen URL (empty when there is none or it cannot be made,
    // logged), holding it in place of the previous one.
    QByteArray bookmarkDataForNewURL(const QUrl& url, QUrl* resolvedURL);
    // Lets go of the held URL.
    void release();
    QUrl heldURL() const;

private:
    void hold(const QUrl& url) const;

    NVLSecureResourceHandling* m_owner;
    Messages m_messages;
    mutable QMutex m_mutex;
    mutable QUrl m_heldURL;
    mutable std::shared_ptr<NVLSecureResourceAccessCounting> m_counting;
};
