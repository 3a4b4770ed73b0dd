/*
 * Turns a weblog connection's callbacks into a queue of events that a test reads one at a time.
 * Each callback adds an Event under the lock, and next() takes the oldest, waiting if there is
 * none yet, so a test has to ask for events in the order it expects them.
 */
#pragma once

#include "weblog/NVLWeblogConnection.h"

#include "model/weblog/NVLWeblogEntry.h"

#include <QMutex>
#include <QTest>

#include <optional>

// What a connection told its delegate, in order.
class RecordingDelegate final : public NVLWeblogConnectionDelegate {
public:
    struct Event {
        QString name;
        QString detail;
        // Only points to the connection's entry; the event does not own it.
        NVLWeblogEntry* entry = nullptr;
        std::optional<nvl::Error> error;
    };

    static Event event(const QString& name, const QString& detail = {}, NVLWeblogEntry* entry = nullptr,
                       const std::optional<nvl::Error>& error = std::nullopt)
    {
        Event made;
        made.name = name;
        made.detail = detail;
        made.entry = entry;
        made.error = error;
        return made;
    }

    void weblogConnectionDidEncounterError(NVLWeblogConnection*, const nvl::Error& error) override
    {
        add(event(QStringLiteral("error"), error.domain(), nullptr, error));
    }
    // Keeps just the number of categories, as text.
    void weblogConnectionDidGetCategories(NVLWeblogConnection*, const QVariantList& categories) override
    {
        add(event(QStringLiteral("categories"), QString::number(categories.size())));
    }
    void weblogConnectionDidGetTags(NVLWeblogConnection*, const QStringList& tags) override
    {
        add(event(QStringLiteral("tags"), tags.join(QLatin1Char(','))));
    }
    void weblogConnectionDidGetRecentPosts(NVLWeblogConnection*) override { add(event(QStringLiteral("recent"))); }
    void weblogConnectionDidGetPost(NVLWeblogConnection*, NVLWeblogEntry* entry) override
    {
        add(event(QStringLiteral("post"), {}, entry));
    }
    void weblogConnectionDidUpdatePost(NVLWeblogConnection*, NVLWeblogEntry* entry) override
    {
        add(event(QStringLiteral("updated"), {}, entry));
    }
    void weblogConnectionDidDeletePostWithID(NVLWeblogConnection*, const QString& postID) override
    {
        add(event(QStringLiteral("deleted"), postID));
    }

    // Waits for the next event.
    Event next()
    {
        Event event;
        // qWaitFor() keeps processing events between its tries, so callbacks delivered through
        // this thread's event loop can arrive. The lock is held only during a try, which leaves
        // add() free to run in between.
        const bool arrived = QTest::qWaitFor(
            [&] {
                QMutexLocker locker(&m_mutex);
                if (m_events.isEmpty()) {
                    return false;
                }
                event = m_events.takeFirst();
                return true;
            },
            10000);
        if (!arrived) {
            event.name = QStringLiteral("<none>");
        }
        return event;
    }

private:
    void add(const Event& event)
    {
        QMutexLocker locker(&m_mutex);
        m_events.append(event);
    }

    // Guards m_events, so callbacks may come from another thread.
    QMutex m_mutex;
    QList<Event> m_events;
};
