#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QMimeData;
struct ParsedShareInput;

// What the page that is shared hands over: its title and address, from Sharlet's command line
// ("--title TEXT --url URL", or the web address or text/uri-list file the desktop opened it with),
// from a "nivolo-share:?title=…&url=…" link, or from a link dropped on the window. None of it is
// trusted: it only fills the form.
struct ShareInput {
    QString title;
    // Whether an address came with the share; an address that was refused counts as none given.
    bool hasLink = false;
    QUrl link;

    // The address as a share may carry it, by the rule the application reads import files with
    // (ImportFile::acceptedLink); an invalid or empty URL otherwise.
    static QUrl acceptedLink(const QString& text);

    // "--title TEXT", "--url URL" and one "nivolo-share:" link, in any order; the first argument
    // (the program) is skipped.
    static ParsedShareInput fromArguments(const QStringList& arguments);
    // "nivolo-share:?title=…&url=…"; nothing when the link is of another scheme.
    static std::optional<ShareInput> fromShareLink(const QUrl& link);
    // A dropped link: "text/x-moz-url" (address, new line, title) or "text/uri-list" (the first
    // address); nothing when the data carries no address.
    static std::optional<ShareInput> fromMimeData(const QMimeData& data);
};

// The command line read: the share, or an error naming what could not be read.
struct ParsedShareInput {
    std::optional<ShareInput> input;
    QString error;
};
