/*
 * Decides which items the item window's toolbar holds, and turns that choice into a map for
 * storage and back. The functions share constant identifiers and keep no state beyond two lookup
 * tables. On the way in, configurationToApply checks the stored map and passes its items through
 * sanitized; on the way out, encode writes the same keys.
 */
#include "itemeditorcore/ItemEditorToolbarItems.h"

#include <QCoreApplication>
#include <QHash>

namespace ItemEditorToolbarItems {

QStringList defaultItemIdentifiers()
{
    return {Preview, FlexibleSpace, Link, Image, Template};
}

QStringList allowedItemIdentifiers()
{
    return {Preview, Template, Margins, Image, Link, Attach, Space, FlexibleSpace};
}

QString centeredItemIdentifier()
{
    return Title;
}

bool isRepeatable(const QString& identifier)
{
    return identifier == Space || identifier == FlexibleSpace;
}

bool allowsDisplayMode(int mode)
{
    return mode == IconAndLabel || mode == IconOnly;
}

bool allowsSizeMode(int mode)
{
    return mode == 0 || mode == 1;
}

QString label(const QString& identifier)
{
    // The table holds source texts marked for extraction and the translation runs on each call, so
    // a language change after the first call still takes effect. An unknown identifier gives a
    // null pointer, hence an empty label.
    static const QHash<QString, const char*> labels{
        {Preview, QT_TRANSLATE_NOOP("ItemEditorToolbarItems", "Preview")},
        {Title, QT_TRANSLATE_NOOP("ItemEditorToolbarItems", "Title")},
        {Margins, QT_TRANSLATE_NOOP("ItemEditorToolbarItems", "Margins")},
        {Template, QT_TRANSLATE_NOOP("ItemEditorToolbarItems", "Edit Template")},
        {Image, QT_TRANSLATE_NOOP("ItemEditorToolbarItems", "Insert Image")},
        {Link, QT_TRANSLATE_NOOP("ItemEditorToolbarItems", "Insert Link")},
        {Attach, QT_TRANSLATE_NOOP("ItemEditorToolbarItems", "Upload")},
        {Space, QT_TRANSLATE_NOOP("ItemEditorToolbarItems", "Space")},
        {FlexibleSpace, QT_TRANSLATE_NOOP("ItemEditorToolbarItems", "Flexible Space")},
    };
    const char* text = labels.value(identifier);
    return text ? QCoreApplication::translate("ItemEditorToolbarItems", text) : QString();
}

QString themeIconName(const QString& identifier)
{
    // The title and both spaces have no entry, so they get an empty name, as an unknown identifier
    // does.
    static const QHash<QString, QString> names{
        {Preview, QStringLiteral("document-print-preview")},
        {Margins, QStringLiteral("format-justify-center")},
        {Template, QStringLiteral("document-properties")},
        {Image, QStringLiteral("insert-image")},
        {Link, QStringLiteral("insert-link")},
        {Attach, QStringLiteral("document-send")},
    };
    return names.value(identifier);
}

Configuration defaultConfiguration()
{
    return {defaultItemIdentifiers(), IconOnly};
}

QStringList sanitized(const QStringList& identifiers)
{
    // The title is added because allowedItemIdentifiers leaves it out; without it a stored list
    // would lose its title.
    const QStringList known = allowedItemIdentifiers() + QStringList{Title};
    QStringList result;
    for (const QString& identifier : identifiers) {
        // The first of two equal items keeps its place, while spaces may recur: Link, Space, Link,
        // Space becomes Link, Space, Space.
        if (known.contains(identifier) && (isRepeatable(identifier) || !result.contains(identifier))) {
            result.append(identifier);
        }
    }
    return result;
}

std::optional<Configuration> configurationToApply(const QVariantMap& stored)
{
    const QVariant items = stored.value(ItemIdentifiersKey);
    // A lone string would convert to a list of one, so it is refused by its type; a missing key
    // gives an invalid variant, which fails the conversion test.
    if (!items.canConvert<QStringList>() || items.typeId() == QMetaType::QString) {
        return std::nullopt;
    }
    Configuration configuration;
    configuration.itemIdentifiers = sanitized(items.toStringList());
    bool isNumber = false;
    const int mode = stored.value(DisplayModeKey).toInt(&isNumber);
    // A missing, non-numeric or disallowed mode falls back without rejecting the items: a stored 3
    // becomes 2.
    configuration.displayMode = isNumber && allowsDisplayMode(mode) ? mode : IconOnly;
    return configuration;
}

QVariantMap encode(const Configuration& configuration)
{
    return {{ItemIdentifiersKey, configuration.itemIdentifiers},
            {DisplayModeKey, configuration.displayMode},
            {SizeModeKey, 0}};
}

} // namespace ItemEditorToolbarItems
