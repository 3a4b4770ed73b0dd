#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Our help: short local HTML pages, one per anchor ("newfeed", "newappcast", "publishing"),
// installed with the application under share/nivolo/help. Nothing is fetched from the network.
namespace HelpBook {

// Where the pages are looked for, first match wins: beside the installed executable, the data
// folders of the desktop, then the source tree's resources/help of this build.
QStringList searchFolders();
// The page of the anchor in the first folder that has it; empty when none does.
QUrl pageURL(const QString& anchor, const QStringList& folders = searchFolders());
// Opens the anchor's page with the desktop's browser; false when there is no such page.
bool openAnchor(const QString& anchor);

} // namespace HelpBook
