#pragma once

#include "../publishing/PublishingTestFixture.h"
#include "RecordingWeblogDelegate.h"

#include "weblog/NVLWeblogConnection.h"

#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWeblogEntry.h"

#include "platform/keychain/Keychain.h"
#include "platform/keychain/MemoryKeychainBackend.h"

#include <chrono>
#include <functional>
#include <memory>

// A library with one feed and its weblog, for the tests of the weblog clients against a server;
// the password goes into an in-memory keychain, where a publish's own context finds it.
class WeblogClientFixture {
public:
    // How long the connections wait for the test server, which differs between servers.
    WeblogClientFixture(std::chrono::milliseconds connectTimeout, std::chrono::milliseconds stallTimeout)
        : m_connectTimeout(connectTimeout), m_stallTimeout(stallTimeout)
    {
    }

    // False when the library could not be made.
    [[nodiscard]] bool setUp()
    {
        nvl::Keychain::setCurrentBackend(std::make_shared<nvl::MemoryKeychainBackend>());
        m_publishing = std::make_unique<PublishingTestFixture>();
        m_publishing->setUp();
        if (!m_publishing->isReady()) {
            return false;
        }
        feed = m_publishing->makeFeed();
        weblog = feed->publishingSettings()->weblog();
        return true;
    }

    void tearDown()
    {
        if (m_publishing) {
            m_publishing->tearDown();
            m_publishing.reset();
        }
        feed = nullptr;
        weblog = nullptr;
    }

    PublishingTestFixture& publishing() { return *m_publishing; }

    // A client of the weblog that writes to the fixture's log and reports to the delegate.
    std::shared_ptr<NVLWeblogConnection> connect(RecordingDelegate& delegate)
    {
        NVLWeblogConnection::Environment environment;
        environment.log = m_publishing->log.get();
        environment.sessionConfiguration.connectTimeout = m_connectTimeout;
        environment.sessionConfiguration.stallTimeout = m_stallTimeout;
        auto connection = NVLWeblogConnection::connectionForWeblog(weblog, environment);
        connection->setDelegate(&delegate);
        return connection;
    }

    // A new entry of the connection's context, filled by the callback.
    static NVLWeblogEntry* newEntry(NVLWeblogConnection& connection, const std::function<void(NVLWeblogEntry*)>& fill)
    {
        NVLWeblogEntry* entry = nullptr;
        connection.managedObjectContext()->performAndWait([&] {
            entry = connection.managedObjectContext()->insertNewObject<NVLWeblogEntry>(NVLWeblogEntry::entityName());
            connection.weblog()->addEntriesObject(entry);
            fill(entry);
        });
        return entry;
    }

    NVLFeed* feed = nullptr;
    NVLWeblog* weblog = nullptr;

private:
    std::chrono::milliseconds m_connectTimeout;
    std::chrono::milliseconds m_stallTimeout;
    std::unique_ptr<PublishingTestFixture> m_publishing;
};
