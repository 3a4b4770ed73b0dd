/*
 * Computes the height of the publish list and runs the chain of prompts that gathers secrets
 * before a publish. The chain is two functions that call each other: collectFrom looks for the
 * next job that lacks something, and askPassphraseThenGoOn deals with that job's key and moves on
 * to the next. Each prompt's callback carries the shared Collection and the job index, so the walk
 * resumes where it stopped whenever the answer comes.
 */
#include "feedsettingscore/PublishSheetRules.h"

#include <QSet>

#include <memory>

namespace PublishSheetRules {

namespace {
constexpr int ShownRows = 5;
constexpr int ListMargin = 20;
} // namespace

int tableHeight(const QList<int>& rowHeights, int spacing)
{
    const int shown = int(std::min<qsizetype>(rowHeights.size(), ShownRows));
    int height = ListMargin;
    for (int row = 0; row < shown; ++row) {
        height += rowHeights.at(row);
    }
    // Spacing counts between the full rows only. Seven rows of 40 with a spacing of 2 give 20 +
    // 200 + 8, plus 20 for half of the sixth row: 248.
    if (shown > 1) {
        height += (shown - 1) * spacing;
    }
    if (rowHeights.size() > ShownRows) {
        height += rowHeights.at(ShownRows) / 2;
    }
    return height;
}

namespace {

// One collection under way: what is known so far and where it stands.
struct Collection {
    int jobCount = 0;
    Prompts prompts;
    std::function<void(std::optional<QHash<QString, QString>>)> done;
    QHash<QString, QString> secrets;
    // A key file whose prompt was cancelled is not asked about again for the next job.
    QSet<QString> askedKeys;
};

void collectFrom(const std::shared_ptr<Collection>& collection, int job);

// The job's key passphrase, then the next job.
void askPassphraseThenGoOn(const std::shared_ptr<Collection>& collection, int job, const ServerSecrets& server)
{
    // No prompt is needed, or this key file had its turn with an earlier job, so the walk
    // continues at once.
    if (!server.needsKeyPassphrase || server.keyIdentifier.isEmpty() ||
        collection->askedKeys.contains(server.keyIdentifier)) {
        collectFrom(collection, job + 1);
        return;
    }
    // Marked before the answer is known, so that a cancelled prompt counts as asked too.
    collection->askedKeys.insert(server.keyIdentifier);
    collection->prompts.askPassphrase(
        job, [collection, job, key = server.keyIdentifier](const std::optional<QString>& passphrase) {
            if (passphrase) {
                collection->secrets.insert(key, *passphrase);
            }
            collectFrom(collection, job + 1);
        });
}

void collectFrom(const std::shared_ptr<Collection>& collection, int job)
{
    for (; job < collection->jobCount; ++job) {
        const std::optional<ServerSecrets> server = collection->prompts.server(job);
        // A server that is gone is passed over and does not end the collection.
        if (!server) {
            continue;
        }
        // The second test spares a server already answered for, even if it still reports a missing
        // password.
        if (server->needsPassword && !collection->secrets.contains(server->identifier)) {
            collection->prompts.askPassword(
                job, [collection, job, server = *server](const std::optional<QString>& password) {
                    if (!password) {
                        // A cancelled password ends the whole collection: later jobs are not
                        // visited, and the secrets gathered so far are not handed over.
                        collection->done(std::nullopt);
                        return;
                    }
                    collection->secrets.insert(server.identifier, *password);
                    askPassphraseThenGoOn(collection, job, server);
                });
            // Leaves the loop while the prompt is open; its answer starts a new walk from the
            // following job.
            return;
        }
        if (server->needsKeyPassphrase) {
            askPassphraseThenGoOn(collection, job, *server);
            return;
        }
    }
    // The secrets are moved out, so the collection must not be used after this. With no jobs, or
    // nothing lacking, `done` gets an empty hash, which is not the same as none.
    collection->done(std::move(collection->secrets));
}

} // namespace

void collectSecrets(int jobCount, Prompts prompts,
                    std::function<void(std::optional<QHash<QString, QString>> secrets)> done)
{
    // Shared ownership keeps the state alive between prompts, after this function has returned.
    auto collection = std::make_shared<Collection>();
    collection->jobCount = jobCount;
    collection->prompts = std::move(prompts);
    collection->done = std::move(done);
    collectFrom(collection, 0);
}

} // namespace PublishSheetRules
