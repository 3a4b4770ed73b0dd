#pragma once

#include "platform/cloudkit/CloudDatabase.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <functional>
#include <optional>

// The record server's rules, which both backends keep alike: request limits and page sizes,
// change-tag checks, changed-keys writes, delete-self cascades, parent references and all-or-nothing
// requests. The rules decide; the backend reads what they ask for and writes what they allow.
namespace nvl::cloud::rules {

// The request-wide LimitExceeded error.
Error requestTooLarge();
// Whether the request has more items than the limits allow.
bool exceedsItemLimit(const ModifyRequest& request, const RequestLimits& limits);

// LimitExceeded when a fetch names more records than the limits allow; none otherwise.
std::optional<Error> fetchLimitError(qsizetype recordCount, const RequestLimits& limits);
// The items a page of changes holds: the caller's limit, or the request limit where none is given.
int pageSize(int limit, const RequestLimits& limits);

// InvalidArguments for a record without a name; none for a valid one.
std::optional<Error> invalidRecord(const Record& record);

// Why a save is refused under the policy, none when it may go ahead. `serverTag` is the change tag
// of the server's version (none: the server has no such record); `serverRecord` builds that
// version for a conflict's error and is called only then.
Result<std::optional<Error>> saveRefusal(const Record& record, SavePolicy policy,
                                         const std::optional<QString>& serverTag,
                                         const std::function<Result<Record>()>& serverRecord);

// The fields a save stores: the record's own, or, under ChangedKeys over an existing version
// (`serverFields`, encoded), the server's fields with only the changed keys written or removed.
Result<Record::StoredFields> fieldsToStore(const Record& record, SavePolicy policy, const QByteArray* serverFields);

// The deletions with every record that holds a delete-self reference to one of them, transitively.
// `cascadingSources` names the records holding such references to the given ones.
Result<QSet<RecordID>>
deletionClosure(const QList<RecordID>& deletes,
                const std::function<Result<QList<RecordID>>(const QList<RecordID>&)>& cascadingSources);

// A saved record's parent must be saved alongside (without error) or exist on the server and not
// be deleted by the same request; otherwise the save fails with ReferenceViolation, and so, in
// turn, do the saves that needed it as their parent. `saves` are the records the request saves.
Result<void> checkParents(const QList<const Record*>& saves, QHash<RecordID, Error>& errors,
                          const std::function<Result<bool>(const RecordID&)>& parentOnServer,
                          const std::function<bool(const RecordID&)>& deletedByRequest);

// Whether nothing of the request may be written: an atomic request with any failed item.
bool failsWhole(const ModifyRequest& request, const QHash<RecordID, Error>& errors);
// The errors the caller gets: in a request that fails whole, every item, the innocent ones with
// BatchRequestFailed.
QHash<RecordID, Error> itemErrors(const ModifyRequest& request, const QHash<RecordID, Error>& errors);

// Tells the progress callback each item's outcome, saved and deleted ones first.
void reportProgress(const ModifyResult& result, const CloudDatabase::ItemProgress& progress);

} // namespace nvl::cloud::rules
