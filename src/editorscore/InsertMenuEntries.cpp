/*
 * Builds menu entries from recent link and image tags, one entry per tag and in the same order.
 * Each entry gets a label, the address and the tag itself; where the label comes from something
 * better than the address, it also gets a second tag for the address form. linkLabel supplies the
 * text for links, while images use their alternative text directly.
 */
#include "editorscore/InsertMenuEntries.h"

#include <QCoreApplication>

namespace InsertMenuEntries {

QString linkLabel(const NVLHTMLTag& tag)
{
    const QString title = tag.attribute(QStringLiteral("title"));
    if (!title.isEmpty()) {
        return title;
    }
    const QString value = tag.value();
    if (!value.startsWith(QLatin1String("<img"))) {
        return value;
    }
    // Read as HTML rather than XML, so that an img written without the closing slash names its
    // text too.
    if (const std::optional<NVLHTMLTag> image = NVLHTMLTag::imageTagForHTMLString(value)) {
        QString name = image->attribute(QStringLiteral("alt"));
        if (name.isEmpty()) {
            name = image->attribute(QStringLiteral("src"));
        }
        // With neither an alternative text nor a source, the raw "<img" text below becomes the
        // label.
        if (!name.isEmpty()) {
            return QCoreApplication::translate("Localizable", "%1 [image]").arg(name);
        }
    }
    return value;
}

QList<Entry> linkEntries(const QList<NVLHTMLTag>& recents)
{
    QList<Entry> entries;
    for (const NVLHTMLTag& tag : recents) {
        Entry entry;
        entry.address = tag.attribute(QStringLiteral("href"));
        entry.tag = tag;
        entry.label = linkLabel(tag);
        if (entry.label.isEmpty()) {
            entry.label = entry.address;
        } else {
            // Changed on a copy, so that entry.tag keeps its text for the ordinary choice.
            NVLHTMLTag addressForm = tag;
            addressForm.setValue(QString());
            entry.addressFormTag = addressForm;
        }
        entries.append(entry);
    }
    return entries;
}

QList<Entry> imageEntries(const QList<NVLHTMLTag>& recents)
{
    QList<Entry> entries;
    for (const NVLHTMLTag& tag : recents) {
        Entry entry;
        entry.address = tag.attribute(QStringLiteral("src"));
        entry.tag = tag;
        const QString alt = tag.attribute(QStringLiteral("alt"));
        // An empty alternative text would make an entry without a title: it shows the address.
        if (alt.isEmpty()) {
            entry.label = entry.address;
        } else {
            entry.label = alt;
            // An image has no text to strip, so its address form is the same tag. That it is set
            // at all shows that label and address come from different attributes.
            entry.addressFormTag = tag;
        }
        entries.append(entry);
    }
    return entries;
}

} // namespace InsertMenuEntries
