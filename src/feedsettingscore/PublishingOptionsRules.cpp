/*
 * Builds the script menu from a folder and matches the stored script name against it. The stored
 * name is compared with the list scriptsInFolder returns, and a name that is no longer listed is
 * flagged so that forgetScript can clear it.
 */
#include "feedsettingscore/PublishingOptionsRules.h"

#include "model/publishing/NVLFeedPublishingSettings.h"
#include "publishing/NVLPostPublishScript.h"

#include <QDir>
#include <QFileInfo>

namespace PublishingOptionsRules {

QList<Script> scriptsInFolder(const QUrl& scriptsFolder)
{
    QList<Script> scripts;
    // Only a local URL has a directory to list; others give an empty menu.
    if (!scriptsFolder.isLocalFile()) {
        return scripts;
    }
    const QDir folder(scriptsFolder.toLocalFile());
    // Links are listed too (broken ones are not); the runner's own check decides what qualifies,
    // so the menu offers exactly what a publish would run.
    const QStringList names =
        folder.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    for (const QString& name : names) {
        if (NVLPostPublishScript::resolveScript(scriptsFolder, name)) {
            scripts.append({name, scriptTitle(name)});
        }
    }
    return scripts;
}

QString scriptTitle(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot at the start is not an extension: ".profile" stays whole, while "a.tar.gz" becomes
    // "a.tar".
    return dot > 0 ? fileName.left(dot) : fileName;
}

Selection selectionForStoredName(const QList<Script>& scripts, const QString& storedName)
{
    if (storedName.isEmpty()) {
        return {};
    }
    for (qsizetype index = 0; index < scripts.size(); ++index) {
        // The match is exact, including case.
        if (scripts.at(index).fileName == storedName) {
            return {index, false};
        }
    }
    return {-1, true};
}

void forgetScript(NVLFeedPublishingSettings* settings)
{
    if (settings) {
        settings->setPostPublishingScriptFilename(QString());
    }
}

} // namespace PublishingOptionsRules
