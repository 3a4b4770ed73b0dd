/*
 * Gives a change set its starting state on insertion.
 */
#include "model/changes/NVLLibraryChangeSet.h"

#include <QDateTime>
#include <QUuid>

void NVLLibraryChangeSet::awakeFromInsert()
{
    // The base runs first, so the values below have the last word.
    NVLLibraryChangeSetAccessors::awakeFromInsert();
    setDate(QDateTime::currentDateTimeUtc());
    setIdentifier(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    setStatus(Waiting);
}
