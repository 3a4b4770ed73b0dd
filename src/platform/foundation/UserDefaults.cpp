/*
 * Layers the settings stored through QSettings over a map of registered defaults and converts what
 * the file gives back into typed values. Typed reads go through value, which locks m_mutex and
 * asks valueLocked for the effective value. setValue, remove and registerDefaults compare that
 * value before and after the change and emit valueChanged only once the mutex is released: it is
 * not recursive, so a slot that reads a setting would otherwise block on it. Both constructors
 * clear an ownerless lock file before anything is written.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/FoundationLogging.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QThread>

namespace nvl {

namespace {

QString organizationName()
{
    // QSettings cannot work with an empty organization name, so a fixed one is used when the
    // application has set none.
    const QString name = QCoreApplication::organizationName();
    return name.isEmpty() ? QStringLiteral("Corvantine") : name;
}

QString applicationName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Nivolo") : name;
}

// A flag written as text: "YES", "true", "1" and the like are true; "NO", "false", "0" false.
// Like the platform's rule, the first significant character decides.
bool boolFromString(const QString& text)
{
    // Spaces, signs and zeros are skipped: "007" is decided by the 7 and is true, "NO" stops at
    // the N and is false, and "-0" runs out of characters and is false.
    for (const QChar character : text) {
        if (character.isSpace() || character == u'+' || character == u'-' || character == u'0')
            continue;
        return character == u'Y' || character == u'y' || character == u'T' || character == u't' ||
               (character >= u'1' && character <= u'9');
    }
    return false;
}

} // namespace

void UserDefaults::removeOwnerlessLock(const QString& settingsFileName)
{
    const QString lockFileName = settingsFileName + QStringLiteral(".lock");
    // An owned lock starts with a line that ends in a newline, so an empty or cut-off first line
    // means no owner. A file that is missing or cannot be opened answers false, and nothing is
    // removed.
    const auto ownerless = [&lockFileName] {
        QFile lock(lockFileName);
        return lock.open(QIODevice::ReadOnly) && !lock.readLine().endsWith('\n');
    };
    if (!ownerless()) {
        return;
    }
    const qint64 age = QFileInfo(lockFileName).lastModified().msecsTo(QDateTime::currentDateTime());
    // A lock 300 ms old is given another 700 ms. A negative age, as after the clock was set back,
    // is not waited out.
    if (age >= 0 && age < 1000) {
        QThread::msleep(static_cast<unsigned long>(1000 - age));
    }
    // Asked again after the wait, because a process that was just creating the lock may have
    // written its name by now, and its lock must stay.
    if (ownerless() && QFile::remove(lockFileName)) {
        qCInfo(foundationLog) << "UserDefaults: removed a lock left without an owner:" << lockFileName;
    }
}

UserDefaults::UserDefaults(QObject* parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                              organizationName(), applicationName()))
{
    removeOwnerlessLock(m_settings->fileName());
}

UserDefaults::UserDefaults(const QString& settingsFilePath, QObject* parent)
    : QObject(parent), m_settings(std::make_unique<QSettings>(settingsFilePath, QSettings::IniFormat))
{
    removeOwnerlessLock(m_settings->fileName());
}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standardUserDefaults()
{
    // The static's initialization runs once even when threads race for it. The object is never
    // deleted, so code running late at exit can still use it.
    static UserDefaults* const defaults = [] {
        auto* created = new UserDefaults;
        // QSettings flushes from its thread's event loop; the first caller may be a worker.
        if (const QCoreApplication* application = QCoreApplication::instance()) {
            // m_settings has no parent, so it does not follow its owner and is moved separately.
            created->moveToThread(application->thread());
            created->m_settings->moveToThread(application->thread());
        }
        return created;
    }();
    return *defaults;
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    QStringList changedKeys;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            // A key with a stored value reads the same before and after, so registering a default
            // for it is not announced.
            const QVariant before = valueLocked(it.key());
            m_registeredDefaults.insert(it.key(), it.value());
            if (valueLocked(it.key()) != before)
                changedKeys.append(it.key());
        }
    }
    for (const QString& key : std::as_const(changedKeys))
        Q_EMIT valueChanged(key);
}

QVariantMap UserDefaults::registeredDefaults() const
{
    std::lock_guard lock(m_mutex);
    return m_registeredDefaults;
}

QVariant UserDefaults::value(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return valueLocked(key);
}

// The caller holds m_mutex; taking it here would deadlock.
QVariant UserDefaults::valueLocked(const QString& key) const
{
    // Presence decides, not content: a stored empty string still hides the registered value.
    if (m_settings->contains(key))
        return m_settings->value(key);
    return m_registeredDefaults.value(key);
}

bool UserDefaults::hasStoredValue(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_settings->contains(key);
}

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant stored = value(key);
    // Lists, maps and byte arrays give an empty string instead of a conversion.
    switch (stored.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QUrl:
        return stored.toString();
    default:
        return {};
    }
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant stored = value(key);
    // QVariant's own conversion would take the text "NO" for true.
    if (stored.typeId() == QMetaType::QString)
        return boolFromString(stored.toString());
    return stored.toBool();
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    const QVariant stored = value(key);
    bool converted = false;
    switch (stored.typeId()) {
    case QMetaType::Bool:
        return stored.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float:
        // Truncated, as the platform does; QVariant would round.
        return static_cast<qint64>(stored.toDouble());
    case QMetaType::QString: {
        // Numbers come back from the settings file as text, "2.7" included.
        const QString text = stored.toString().trimmed();
        // The integer reading comes first so that large numbers keep every digit, which a double
        // cannot hold beyond 2^53. "2.7" fails it, is read as a double and cut to 2; "-2.7" gives
        // -2 and "abc" gives 0.
        const qint64 integer = text.toLongLong(&converted);
        if (converted)
            return integer;
        const double real = text.toDouble(&converted);
        return converted ? static_cast<qint64>(real) : 0;
    }
    default: {
        const qint64 integer = stored.toLongLong(&converted);
        return converted ? integer : 0;
    }
    }
}

double UserDefaults::doubleForKey(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool() ? 1.0 : 0.0;
    bool converted = false;
    const double real = stored.toDouble(&converted);
    return converted ? real : 0.0;
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    const QVariant stored = value(key);
    // Text is not reinterpreted as bytes; a value of another type counts as missing.
    return stored.typeId() == QMetaType::QByteArray ? stored.toByteArray() : QByteArray();
}

QVariantList UserDefaults::arrayForKey(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() == QMetaType::QVariantList)
        return stored.toList();
    // QSettings hands back a one-element list of strings as QStringList.
    if (stored.typeId() == QMetaType::QStringList) {
        QVariantList list;
        for (const QString& text : stored.toStringList())
            list.append(text);
        return list;
    }
    return {};
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const
{
    const QVariant stored = value(key);
    return stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        // remove locks m_mutex itself, so it is called before this method does.
        remove(key);
        return;
    }
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        const QVariant before = valueLocked(key);
        m_settings->setValue(key, value);
        // With 5 registered and nothing stored, setting 5 stores the value, but the effective
        // value stays 5 and no signal follows.
        changed = valueLocked(key) != before;
    }
    if (changed)
        Q_EMIT valueChanged(key);
}

void UserDefaults::remove(const QString& key)
{
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_settings->contains(key))
            return;
        const QVariant before = valueLocked(key);
        m_settings->remove(key);
        // With 5 registered and 7 stored, removal turns 7 into 5 and is announced; with 5 stored
        // it is not.
        changed = valueLocked(key) != before;
    }
    if (changed)
        Q_EMIT valueChanged(key);
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(m_mutex);
    // sync also reads in what other processes wrote to the file; such changes emit no
    // valueChanged.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        qCWarning(foundationLog) << "UserDefaults: cannot write" << m_settings->fileName();
        return false;
    }
    return true;
}

ObserverToken UserDefaults::observe(const QString& key, std::function<void(const QVariant&)> callback)
{
    if (!callback)
        return {};
    // The direct connection runs the callback inside setValue, remove or registerDefaults, before
    // they return to their caller.
    const QMetaObject::Connection connection = connect(
        this, &UserDefaults::valueChanged, this,
        [this, key, callback = std::move(callback)](const QString& changedKey) {
            // The value is read at this moment, so it may already include a later write from
            // another thread.
            if (changedKey == key)
                callback(value(key));
        },
        Qt::DirectConnection);
    return ObserverToken([connection] { QObject::disconnect(connection); });
}

} // namespace nvl
