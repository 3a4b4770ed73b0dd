#pragma once

#include <QList>
#include <QStringList>

#include <vector>

namespace nvl {

class ManagedObject;

// What a context's save changed, as the objects' didSave hooks ask it
// (ManagedObjectContext::savedChanges()). Outside those hooks the lists are empty; stamps can be
// taken at any time.
class SavedChanges final {
public:
    struct Update {
        ManagedObject* object = nullptr;
        // Objects changed alike share one list.
        const QStringList* keys = nullptr;
    };
    // Where the context stood when a result was worked out from its objects.
    struct Stamp {
        quint64 outsideChanges = 0;
        quint64 saves = 0;
        bool duringSave = false;
    };

    // True while the objects of a save receive didSave.
    bool isSaving() const { return m_saving; }
    const QList<ManagedObject*>& insertedObjects() const { return m_inserted; }
    // In row-key order, each with the keys the save wrote for it.
    const std::vector<Update>& updatedObjects() const { return m_updated; }
    // Held but invalid once saved.
    const QList<ManagedObject*>& deletedObjects() const { return m_deleted; }
    bool isInserted(const ManagedObject* object) const;
    // The keys the save wrote for an updated object; empty for an inserted or deleted one, and
    // outside didSave.
    QStringList keysForObject(const ManagedObject* object) const;

    Stamp stamp() const { return {m_outsideChanges, m_saves, m_saving}; }
    // Whether no values reached the context's objects other than through its own changes and
    // saves (merges, refreshes, rollbacks, a child's save) since the stamp was taken.
    bool noOutsideChangesSince(const Stamp& stamp) const { return stamp.outsideChanges == m_outsideChanges; }
    // Whether this save comes right after the one whose didSave hooks took the stamp: then this
    // save is all the context wrote in between.
    bool directlyFollows(const Stamp& stamp) const
    {
        return m_saving && stamp.duringSave && stamp.saves + 1 == m_saves;
    }

private:
    friend class ManagedObjectContext;

    void noteOutsideChange() { ++m_outsideChanges; }
    // Opens the hooks of the next save; the updated objects already point at their keys.
    void begin(QList<ManagedObject*> inserted, std::vector<Update> updated, QList<ManagedObject*> deleted);
    void end();
    quint64 runningSave() const { return m_saves; }

    QList<ManagedObject*> m_inserted;
    std::vector<Update> m_updated;
    QList<ManagedObject*> m_deleted;
    quint64 m_outsideChanges = 0;
    quint64 m_saves = 0;
    bool m_saving = false;
};

} // namespace nvl
