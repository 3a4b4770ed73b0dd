#pragma once

#include "platform/cloudkit/CloudDatabase.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>

#include <optional>
#include <utility>

// What both record-database backends answer the same way: change tokens, stored times, request sizes
// and the shared errors.
namespace nvl::cloud::backend {

// A change token: a position (sequence) in one epoch of a zone's or database's change list.
QByteArray encodeToken(qint64 epoch, qint64 sequence);
// (epoch, sequence) of a token; none when it is not one of ours.
std::optional<std::pair<qint64, qint64>> decodeToken(const QByteArray& data);

QDateTime fromMilliseconds(qint64 milliseconds);

// The request's size in bytes for the request limits, asset files included; `encodings`, when given,
// receives each saved record's encoded fields so they are encoded once.
qint64 requestBytes(const ModifyRequest& request, QHash<RecordID, QByteArray>* encodings = nullptr);

Error zoneNotFound();

} // namespace nvl::cloud::backend
