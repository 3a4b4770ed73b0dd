#pragma once

#include "platform/foundation/ObserverToken.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

class QSettings;

namespace nvl {

// The user's settings over QSettings, with a registration domain that answers for keys the
// user never set. Reads and writes are thread-safe.
//
// valueChanged is emitted (on the writing thread, after the write) for each key whose
// effective value changed, through setValue, remove or registerDefaults.
class UserDefaults final : public QObject {
    Q_OBJECT

public:
    // The settings file of the application (QSettings' user scope; QStandardPaths' test mode
    // moves it aside).
    explicit UserDefaults(QObject* parent = nullptr);
    // An INI file at the given path, for tests and tools.
    explicit UserDefaults(const QString& settingsFilePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    static UserDefaults& standardUserDefaults();

    // A process writes its name into a settings file's lock as it creates it; one killed in
    // between leaves the lock empty, and QSettings, finding no owner to ask after, then waits at
    // every write until the lock is 30 seconds old: the first launch after such a crash would
    // freeze that long. Removes the lock of the INI file at the path when it still has no owner
    // a second after it was made (waiting out that second if needed). Both constructors call it;
    // other INI files of the application's call it before their first write.
    static void removeOwnerlessLock(const QString& settingsFileName);

    // Values used for keys that have no stored value; later registrations win per key.
    void registerDefaults(const QVariantMap& defaults);
    QVariantMap registeredDefaults() const;

    // The stored value, else the registered one, else an invalid QVariant.
    QVariant value(const QString& key) const;
    bool hasStoredValue(const QString& key) const;

    // Typed reads convert what the settings file gives back (INI files keep numbers and flags as
    // text). A missing or unconvertible value gives the empty value of the type.
    QString stringForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;

    // An invalid value removes the key.
    void setValue(const QString& key, const QVariant& value);
    // The key then answers its registered value again.
    void remove(const QString& key);

    // Writes pending changes to disk; false (with a warning) when the file cannot be written.
    bool synchronize();

    // Calls back with the new effective value whenever key changes, on the writing thread.
    ObserverToken observe(const QString& key, std::function<void(const QVariant&)> callback);

Q_SIGNALS:
    void valueChanged(const QString& key);

private:
    QVariant valueLocked(const QString& key) const;

    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registeredDefaults;
};

} // namespace nvl
