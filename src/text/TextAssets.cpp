/*
 * Finds colours and pictures by name among the bundled resources. Both lookups register the
 * resources before they touch them. The first colour lookup then parses the whole JSON colour
 * table into a hash that later calls share and only read, while a picture is loaded again on each
 * call.
 */
#include "text/TextAssets.h"

#include "text/TextLogging.h"
#include "text/TextResources.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace nvl::TextAssets {

namespace {

struct ColorPair {
    QColor light;
    QColor dark;
};

QHash<QString, ColorPair> loadColors()
{
    QHash<QString, ColorPair> colors;
    QFile file(QStringLiteral(":/colors/NamedColors.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(textLog) << "Named colours are missing from the resources";
        return colors;
    }
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QColor light = QColor::fromString(entry.value(QStringLiteral("light")).toString());
        QColor dark = QColor::fromString(entry.value(QStringLiteral("dark")).toString());
        // An entry whose dark colour is absent or can't be parsed uses its light colour in both
        // appearances.
        if (!dark.isValid()) {
            dark = light;
        }
        colors.insert(it.key(), {light, dark});
    }
    return colors;
}

} // namespace

QColor namedColor(const QString& name, Appearance appearance)
{
    // Registration has to come before the table below: the table is built only once, so loading it
    // too early would leave it empty for the rest of the run.
    initTextResources();
    static const QHash<QString, ColorPair> colors = loadColors();
    const auto found = colors.constFind(name);
    if (found == colors.constEnd()) {
        return {};
    }
    return appearance == Appearance::Dark ? found->dark : found->light;
}

QImage namedImage(const QString& name)
{
    initTextResources();
    // A slash would let the name select a resource outside the images directory itself, so such a
    // name gives a null image.
    if (name.contains(u'/')) {
        return {};
    }
    return QImage(QStringLiteral(":/images/%1.png").arg(name));
}

} // namespace nvl::TextAssets
