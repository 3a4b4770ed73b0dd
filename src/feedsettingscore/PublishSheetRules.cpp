#include "feedsettingscore/PublishSheetRules.h"

#include <QSet>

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
    if (shown > 1) {
        height += (shown - 1) * spacing;
    }
    if (rowHeights.size() > ShownRows) {
        height += rowHeights.at(ShownRows) / 2;
    }
    return height;
}

std::optional<QHash<QString, QString>> collectSecrets(int jobCount, const Prompts& prompts)
{
    QHash<QString, QString> secrets;
    // A key file whose prompt was cancelled is not asked about again for the next job.
    QSet<QString> askedKeys;
    for (int job = 0; job < jobCount; ++job) {
        const std::optional<ServerSecrets> server = prompts.server(job);
        if (!server) {
            continue;
        }
        if (server->needsPassword && !secrets.contains(server->identifier)) {
            const std::optional<QString> password = prompts.askPassword(job);
            if (!password) {
                return std::nullopt;
            }
            secrets.insert(server->identifier, *password);
        }
        if (server->needsKeyPassphrase && !server->keyIdentifier.isEmpty() &&
            !askedKeys.contains(server->keyIdentifier)) {
            askedKeys.insert(server->keyIdentifier);
            if (const std::optional<QString> passphrase = prompts.askPassphrase(job)) {
                secrets.insert(server->keyIdentifier, *passphrase);
            }
        }
    }
    return secrets;
}

} // namespace PublishSheetRules
