#pragma once

#include "../TestFiles.h"

#include <QString>

// A weblog's home page in folder: index.html names rsd.xml as its settings document, which names
// apiLink as the preferred WordPress interface (blog 1); whether both were written.
inline bool writeWeblogHomePage(const QString& folder, const QString& apiLink)
{
    return writeTestFile(folder + QStringLiteral("/index.html"),
                         "<html><head><title>Harbour Log</title><link rel=\"EditURI\" type=\"application/rsd+xml\" "
                         "href=\"rsd.xml\"></head><body></body></html>") &&
           writeTestFile(folder + QStringLiteral("/rsd.xml"),
                         QStringLiteral("<?xml version=\"1.0\"?><rsd version=\"1.0\" "
                                        "xmlns=\"http://archipelago.phrasewise.com/rsd\"><service>"
                                        "<engineName>WordPress</engineName><apis><api name=\"WordPress\" blogID=\"1\" "
                                        "preferred=\"true\" apiLink=\"%1\"/></apis></service></rsd>")
                             .arg(apiLink)
                             .toUtf8());
}
