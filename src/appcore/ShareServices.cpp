/*
 * Builds the list of contents to share and turns it into menu entries, clipboard text or mail
 * arguments. The list is untyped: readers tell an address from a text by the variant's type, so
 * addresses must be stored as QUrl and not as strings.
 */
#include "appcore/ShareServices.h"

#include <QCoreApplication>

namespace ShareServices {

QVariantList sharingItems(const QString& title, const QUrl& link, const QUrl& enclosureURL)
{
    QVariantList items;
    if (!title.isEmpty()) {
        // The trailing space keeps the title apart from the address that plainText appends
        // directly after it.
        items.append(QStringLiteral("%1 ").arg(title));
    }
    if (!link.isEmpty()) {
        items.append(link);
    } else if (!enclosureURL.isEmpty()) {
        items.append(enclosureURL);
    }
    return items;
}

QList<Service> servicesForItems(const QVariantList& items)
{
    if (items.isEmpty()) {
        return {};
    }
    return {Service::Copy, Service::Email};
}

QString menuTitle(Service service)
{
    switch (service) {
    case Service::Copy:
        return QCoreApplication::translate("ShareServices", "Copy");
    case Service::Email:
        return QCoreApplication::translate("ShareServices", "Email");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

QString themeIconName(Service service)
{
    return service == Service::Copy ? QStringLiteral("edit-copy") : QStringLiteral("mail-send");
}

QString plainText(const QVariantList& items)
{
    QString text;
    for (const QVariant& item : items) {
        if (item.typeId() == QMetaType::QUrl) {
            text += item.toUrl().toString() + QLatin1Char('\n');
        } else {
            text += item.toString();
        }
    }
    // Takes off the newline after the last address, so a title "News" with one link gives "News",
    // a space and the link.
    return text.trimmed();
}

QList<QUrl> urls(const QVariantList& items)
{
    QList<QUrl> result;
    for (const QVariant& item : items) {
        if (item.typeId() == QMetaType::QUrl) {
            result.append(item.toUrl());
        }
    }
    return result;
}

QStringList emailArguments(const QVariantList& items)
{
    QStringList arguments;
    const QList<QUrl> addresses = urls(items);
    // One shared item gives its title as the subject.
    if (addresses.size() <= 1 && !items.isEmpty() && items.first().typeId() == QMetaType::QString) {
        arguments << QStringLiteral("--subject") << items.first().toString().trimmed();
    }
    // The body is the full text, so a title used as subject appears in both.
    arguments << QStringLiteral("--body") << plainText(items);
    return arguments;
}

} // namespace ShareServices
