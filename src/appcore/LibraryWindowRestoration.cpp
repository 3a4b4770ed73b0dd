/*
 * Turns the library window's saved state into a map of settings values and back, and works out a
 * usable frame and view mode from stored values. encode() writes what it is given, while decode()
 * treats what it reads as unreliable: values of the wrong type or with an invalid identifier are
 * dropped one by one, so the rest can still be restored. Frames travel as text through
 * frameString() and restorableFrame(), which fits the result to one of the current screens.
 */
#include "appcore/LibraryWindowRestoration.h"

#include <algorithm>

#include "model/NVLLibraryObject.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace LibraryWindowRestoration {

namespace {

// A stored frame smaller than this is rejected rather than enlarged.
constexpr int MinimumWidth = 200;
constexpr int MinimumHeight = 150;
// How much of the frame must lie on a screen for the window to be reachable.
constexpr int MinimumVisibleWidth = 100;
constexpr int MinimumVisibleHeight = 30;

bool isWindowName(const QString& name)
{
    // The library window goes by a fixed name, while other windows are named by an object
    // identifier, so lists of windows accept both.
    return name == LibraryWindowName || NVLLibraryObject::isValidIdentifier(name);
}

// The strings of a list value that pass the check; anything but a list of strings gives nothing.
// The settings file writes a list of one string as that plain string, so a string reads as a list of one.
QStringList checkedStrings(const QVariant& value, bool (*accepts)(const QString&))
{
    QStringList strings;
    if (value.typeId() == QMetaType::QString) {
        if (accepts(value.toString())) {
            strings.append(value.toString());
        }
        return strings;
    }
    // Both list types are accepted because encode() inserts a QStringList, while a list read back
    // from storage may arrive as a QVariantList.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList) {
        return strings;
    }
    const QVariantList list = value.toList();
    for (const QVariant& entry : list) {
        // Checking the type first keeps numbers and other values from being converted to text and
        // then tested as identifiers.
        if (entry.typeId() == QMetaType::QString && accepts(entry.toString())) {
            strings.append(entry.toString());
        }
    }
    return strings;
}

bool isObjectIdentifier(const QString& identifier)
{
    return NVLLibraryObject::isValidIdentifier(identifier);
}

std::optional<WindowGroup> decodeGroup(const QVariant& data)
{
    if (data.typeId() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    WindowGroup group;
    group.activeWindowIdentifier = object.value(OtherWindowsActiveWindowIdentifierKey).toString();
    group.tabIdentifiers =
        checkedStrings(object.value(OtherWindowsTabIdentifiersKey).toArray().toVariantList(), isWindowName);
    // A bad active window only loses that mark; the group and its tabs are kept. Data that is not
    // a JSON object loses the whole group.
    if (!isWindowName(group.activeWindowIdentifier)) {
        group.activeWindowIdentifier.clear();
    }
    return group;
}

} // namespace

QVariantMap encode(const State& state)
{
    QVariantMap map;
    // The feed and active tab keys are left out when empty, while the item and tab lists are
    // written even then. decode() reads a missing key as empty, so both forms come back the same.
    if (!state.feedIDs.isEmpty()) {
        map.insert(SelectedFeedsKey, state.feedIDs);
    }
    map.insert(SelectedItemsKey, state.itemIDs);
    map.insert(TabbedWindowsKey, state.libraryTabIdentifiers);
    if (!state.activeLibraryWindowIdentifier.isEmpty()) {
        map.insert(ActiveTabIdentifierKey, state.activeLibraryWindowIdentifier);
    }
    QVariantList groups;
    for (const WindowGroup& group : state.otherWindows) {
        const QJsonObject object{
            {OtherWindowsActiveWindowIdentifierKey, group.activeWindowIdentifier},
            {OtherWindowsTabIdentifiersKey, QJsonArray::fromStringList(group.tabIdentifiers)},
        };
        // Each group is stored as compact JSON bytes, the one form decodeGroup() accepts.
        groups.append(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    map.insert(OtherWindowsDataKey, groups);
    map.insert(ParentWindowOrderingKey, state.parentWindowOrdering);
    return map;
}

State decode(const QVariantMap& stored)
{
    State state;
    state.feedIDs = checkedStrings(stored.value(SelectedFeedsKey), isObjectIdentifier);
    state.itemIDs = checkedStrings(stored.value(SelectedItemsKey), isObjectIdentifier);
    state.libraryTabIdentifiers = checkedStrings(stored.value(TabbedWindowsKey), isWindowName);
    const QVariant active = stored.value(ActiveTabIdentifierKey);
    if (active.typeId() == QMetaType::QString && isWindowName(active.toString())) {
        state.activeLibraryWindowIdentifier = active.toString();
    }
    const QVariant groups = stored.value(OtherWindowsDataKey);
    if (groups.typeId() == QMetaType::QVariantList) {
        for (const QVariant& data : groups.toList()) {
            // A group that cannot be read is skipped and the others keep their order.
            if (const std::optional<WindowGroup> group = decodeGroup(data)) {
                state.otherWindows.append(*group);
            }
        }
    }
    state.parentWindowOrdering = checkedStrings(stored.value(ParentWindowOrderingKey), isWindowName);
    return state;
}

QRect frameInside(const QRect& frame, const QRect& available)
{
    // An empty area would give std::clamp an upper bound below its lower one, which is undefined,
    // so the frame is returned as it is.
    if (available.isEmpty()) {
        return frame;
    }
    // Shrinking comes before moving: once the frame is no larger than the area, the bounds below
    // are in the right order.
    QRect inside(frame.topLeft(), frame.size().boundedTo(available.size()));
    // QRect::right() is left + width - 1, hence the + 1. In an area from 0 that is 1920 wide, a
    // frame 400 wide at 1800 moves to 1919 - 400 + 1 = 1520.
    inside.moveLeft(std::clamp(inside.left(), available.left(), available.right() - inside.width() + 1));
    inside.moveTop(std::clamp(inside.top(), available.top(), available.bottom() - inside.height() + 1));
    return inside;
}

QString frameString(const QRect& frame)
{
    // Position, then size, separated by single spaces; restorableFrame() reads the four numbers in
    // this order.
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

std::optional<QRect> restorableFrame(const QString& text, const QList<QRect>& screens)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4) {
        return std::nullopt;
    }
    int values[4] = {};
    for (int index = 0; index < 4; ++index) {
        bool ok = false;
        values[index] = parts.at(index).toInt(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    const QRect frame(values[0], values[1], values[2], values[3]);
    if (frame.width() < MinimumWidth || frame.height() < MinimumHeight) {
        return std::nullopt;
    }
    // The screen that shows most of the frame takes it, clamped to what the screen has room for (a
    // frame saved at another scale or on a larger screen would reach past its edges).
    const QRect* best = nullptr;
    qint64 bestArea = 0;
    // Take two screens 1920 wide side by side and a frame at x 1800 that is 400 wide: 120 of it
    // shows on the first and 280 on the second, so the second wins and the frame moves to x 1920.
    // On equal areas the earlier screen is kept. The area is computed in 64 bits so that the
    // product cannot overflow an int.
    for (const QRect& screen : screens) {
        const QRect visible = screen.intersected(frame);
        const qint64 area = qint64(visible.width()) * visible.height();
        if (visible.width() >= MinimumVisibleWidth && visible.height() >= MinimumVisibleHeight && area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    // No screen shows enough of the frame, for example after a monitor was unplugged, so the
    // caller gets no frame.
    if (!best) {
        return std::nullopt;
    }
    return frameInside(frame, *best);
}

int restorableViewMode(const QVariant& stored, bool libraryIsEmpty)
{
    constexpr int ItemsMode = 1;
    if (libraryIsEmpty) {
        return ItemsMode;
    }
    bool ok = false;
    const int mode = stored.toInt(&ok);
    // A value that is not a number, or lies outside 0 to 2, falls back to the Items view: a stored
    // 3 gives 1.
    return ok && mode >= 0 && mode <= 2 ? mode : ItemsMode;
}

} // namespace LibraryWindowRestoration
