#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

// What the Share menu offers for a set of items, apart from its widgets. A share content is a text
// (QString) or an address (QUrl). Linux has no sharing services of its own: the menu offers copying
// and e-mail through the desktop's mail program.
namespace ShareServices {

enum class Service { Copy, Email };

// One item's share contents: its title followed by one space, then its link, else its enclosure's
// address; nothing for an item without any of them.
QVariantList sharingItems(const QString& title, const QUrl& link, const QUrl& enclosureURL);
// The services for the contents, in menu order; none for nothing to share.
QList<Service> servicesForItems(const QVariantList& items);
QString menuTitle(Service service);
QString themeIconName(Service service);

// The contents as plain text: texts and addresses in order, each address on a line of its own
// after the text before it.
QString plainText(const QVariantList& items);
QList<QUrl> urls(const QVariantList& items);
// The arguments of xdg-email for the contents (never a shell line: each value is one argument).
QStringList emailArguments(const QVariantList& items);

} // namespace ShareServices
