/*
 * Hands out texts read ahead, each at most once per batch, and drops batches as they run empty or
 * out of date.
 */
#include "platform/store/PrefetchedTexts.h"

namespace nvl {

std::optional<QVariant> PrefetchedTexts::take(const ManagedObjectID& objectID, const AttributeDescription* attribute,
                                              quint64 changeCount)
{
    const auto batch = m_batches.find(attribute);
    if (batch == m_batches.end()) {
        return std::nullopt;
    }
    // A different count makes the whole batch stale, not just this text.
    if (batch->changeCount != changeCount) {
        m_batches.erase(batch);
        return std::nullopt;
    }
    const auto text = batch->texts.constFind(objectID);
    if (text == batch->texts.constEnd()) {
        return std::nullopt;
    }
    // Copied out first, because erasing invalidates the iterator.
    QVariant value = *text;
    batch->texts.erase(text);
    if (batch->texts.isEmpty()) {
        m_batches.erase(batch);
    }
    return value;
}

void PrefetchedTexts::hold(const AttributeDescription* attribute, quint64 changeCount,
                           QHash<ManagedObjectID, QVariant> texts)
{
    // An empty batch is never stored, so isEmpty() means no text is held.
    if (texts.isEmpty()) {
        m_batches.remove(attribute);
        return;
    }
    m_batches.insert(attribute, Batch{changeCount, std::move(texts)});
}

} // namespace nvl
