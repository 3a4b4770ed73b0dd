#pragma once

#include "model/NVLLibraryObject.h"
#include "model/feed/NVLFeed.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "text/NVLValueTransformers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

// What the tab-switching benchmarks share: a library in a temporary folder, the median of runs, and
// the count of the controls a tab shows.
namespace TabSwitchBench {

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The widgets of a kind that show in root (scrolled out of sight or not).
template <class T>
int visibleCount(const QWidget& root)
{
    int count = 0;
    for (T* widget : root.findChildren<T*>()) {
        if (widget->isVisibleTo(&root)) {
            ++count;
        }
    }
    return count;
}

// The milliseconds of each run of each step, the steps taken in turn (first, second, …, first, …)
// so that a change of the machine's load weighs on all alike; each until the events it caused are
// handled. One list per step.
inline QList<QList<double>> timeInTurn(int runs, const QList<std::function<void(int run)>>& steps)
{
    QList<QList<double>> times(steps.size());
    for (int run = 0; run < runs; ++run) {
        for (qsizetype step = 0; step < steps.size(); ++step) {
            QElapsedTimer timer;
            timer.start();
            steps.at(step)(run);
            QCoreApplication::processEvents();
            times[step].append(timer.nsecsElapsed() / 1e6);
        }
    }
    return times;
}

// A store and a main-queue context in a temporary container, with the defaults the feeds read.
class Library {
public:
    bool open()
    {
        qputenv("NIVOLO_CONTAINER_DIR", m_folder.filePath(QStringLiteral("container")).toUtf8());
        nvl::UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());
        NVLValueTransformers::registerValueTransformers({});
        auto model = NVLLibraryObject::loadLibraryModel();
        auto store = model ? nvl::PersistentStore::open(m_folder.filePath(QStringLiteral("bench.sqlite")), *model)
                           : nvl::Result<std::shared_ptr<nvl::PersistentStore>>(nvl::Unexpected(model.error()));
        if (!store) {
            std::fprintf(stderr, "No store: %s\n", qPrintable(store.error().debugDescription()));
            return false;
        }
        m_context = std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
        m_context->setPersistentStore(*store);
        return true;
    }
    nvl::ManagedObjectContext& context() { return *m_context; }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<nvl::ManagedObjectContext> m_context;
};

} // namespace TabSwitchBench
