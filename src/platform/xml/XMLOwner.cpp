#include "platform/xml/XMLOwner.h"

#include "platform/foundation/WorkerThread.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace nvl {

namespace {

// One helper thread that drops the references handed to it in turn. It finishes its queue before
// the process's static objects are destroyed, so nothing is left unfreed at exit.
class BackgroundReleaser final {
public:
    BackgroundReleaser() : m_thread(QStringLiteral("XMLOwnerRelease"), [this] { run(); }) {}

    ~BackgroundReleaser()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_condition.notify_one();
        // m_thread, the last member, is joined first, before what run() uses goes.
    }

    void release(std::shared_ptr<XMLOwner> owner)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(owner));
        }
        m_condition.notify_one();
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_condition.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            std::shared_ptr<XMLOwner> owner = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            owner.reset();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<std::shared_ptr<XMLOwner>> m_queue;
    bool m_stopping = false;
    WorkerThread m_thread;
};

} // namespace

XMLOwner::~XMLOwner()
{
    // Free nodes first: freeing a node may consult its document (ID table), which must still exist.
    for (xmlNode* node : m_freeNodes) {
        if (node->parent == nullptr)
            xmlFreeNode(node);
    }
    for (xmlDoc* document : m_documents)
        xmlFreeDoc(document);
}

std::shared_ptr<XMLOwner> XMLOwner::create(xmlDoc* document)
{
    auto owner = std::make_shared<XMLOwner>();
    if (document != nullptr)
        owner->m_documents.push_back(document);
    return owner;
}

std::shared_ptr<XMLOwner> XMLOwner::representative(std::shared_ptr<XMLOwner> owner)
{
    while (owner && owner->m_forward)
        owner = owner->m_forward;
    return owner;
}

std::shared_ptr<XMLOwner> XMLOwner::merge(const std::shared_ptr<XMLOwner>& first,
                                          const std::shared_ptr<XMLOwner>& second)
{
    std::shared_ptr<XMLOwner> survivor = representative(first);
    std::shared_ptr<XMLOwner> absorbed = representative(second);
    if (survivor == absorbed)
        return survivor;
    // Move the smaller bookkeeping into the larger one.
    if (absorbed->m_freeNodes.size() + qsizetype(absorbed->m_documents.size()) >
        survivor->m_freeNodes.size() + qsizetype(survivor->m_documents.size()))
        std::swap(survivor, absorbed);
    survivor->m_documents.insert(survivor->m_documents.end(), absorbed->m_documents.begin(),
                                 absorbed->m_documents.end());
    absorbed->m_documents.clear();
    survivor->m_freeNodes.append(absorbed->m_freeNodes.constData(), absorbed->m_freeNodes.size());
    absorbed->m_freeNodes.clear();
    absorbed->m_forward = survivor;
    return survivor;
}

void XMLOwner::releaseInBackground(std::shared_ptr<XMLOwner> owner)
{
    // Only the last reference frees anything; any other is dropped here at no cost.
    if (!owner || owner.use_count() > 1)
        return;
    static BackgroundReleaser releaser;
    releaser.release(std::move(owner));
}

void XMLOwner::addFreeNode(xmlNode* node)
{
    // Only nodes in no tree come here, and linking one takes it off the list, so it is never listed twice.
    if (node != nullptr)
        m_freeNodes.append(node);
}

void XMLOwner::removeFreeNode(xmlNode* node)
{
    // The node removed is nearly always one of the last added.
    const auto found = std::find(m_freeNodes.rbegin(), m_freeNodes.rend(), node);
    if (found != m_freeNodes.rend())
        m_freeNodes.erase(std::next(found).base());
}

} // namespace nvl
