/*
 * Stores and finds keychain items through libsecret's Secret Service. An operation takes the lock
 * from lockCalls(), connects, searches by the full attribute table and then works on the items
 * found, with each libsecret call run through SecretServiceCall::run() so that it cannot block for
 * good. The lock is held until the operation returns, which keeps a search and the write that
 * follows it together. GLib errors are sorted into the keychain's own codes by failure() and
 * notAvailable(), with the original kept as the underlying error.
 */
#include "platform/keychain/SecretServiceKeychainBackend.h"

#include "platform/keychain/Keychain.h"
#include "platform/keychain/KeychainError.h"
#include "platform/keychain/KeychainHandles.h"
#include "platform/keychain/SecretServiceCall.h"

#include <QCoreApplication>

namespace nvl {

using namespace KeychainHandles;

namespace {

const char* const SecretsBusName = "org.freedesktop.secrets";
const char* const ContentType = "text/plain";
// The name lookup of the probe must not hang a test run.
constexpr int ProbeTimeoutMilliseconds = 5000;

QString tr(const char* text)
{
    return QCoreApplication::translate("Keychain", text);
}

SecretSchema makeSchema(const char* name, std::initializer_list<SecretSchemaAttribute> attributes)
{
    // Zeroed first: libsecret reads the attribute array up to the first entry without a name, so
    // the entries left over must stay null. The schema keeps the name pointers only, so they have
    // to outlive it, as literals do.
    SecretSchema schema{};
    schema.name = name;
    schema.flags = SECRET_SCHEMA_NONE;
    int index = 0;
    for (const SecretSchemaAttribute& attribute : attributes) {
        schema.attributes[index++] = attribute;
    }
    return schema;
}

const SecretSchema* schemaFor(KeychainItemClass itemClass)
{
    // Static, so the pointer handed to libsecret stays valid after this function and also for a
    // call that is left behind. The attribute names here must be the same as the keys in
    // attributeTable().
    static const SecretSchema internet = makeSchema(SecretServiceKeychainBackend::InternetPasswordSchemaName,
                                                    {{"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                                     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                                     {"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                                     {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
                                                     {"path", SECRET_SCHEMA_ATTRIBUTE_STRING}});
    static const SecretSchema generic =
        makeSchema(SecretServiceKeychainBackend::GenericPasswordSchemaName,
                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}});
    return itemClass == KeychainItemClass::InternetPassword ? &internet : &generic;
}

// Every attribute of the schema is stored, empty ones included, so that a search with all of them
// finds exactly the item with these attributes and never one that merely has more.
// Searching for any account leaves the account out.
GHashTablePointer attributeTable(const KeychainItemAttributes& attributes, bool withAccount = true)
{
    // The table frees its keys and values with g_free, hence the copies made by insert(). The
    // UTF-8 text is a temporary that is gone after the statement.
    GHashTablePointer table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    const auto insert = [&table](const char* key, const QString& value) {
        g_hash_table_insert(table.get(), g_strdup(key), g_strdup(value.toUtf8().constData()));
    };
    if (withAccount) {
        insert("account", attributes.account());
    }
    if (attributes.itemClass() == KeychainItemClass::InternetPassword) {
        insert("server", attributes.server());
        insert("protocol", attributes.protocol());
        // Values in the table are text even for an integer attribute, so port 21 goes in as "21"
        // and no port as "0".
        insert("port", QString::number(attributes.port()));
        insert("path", attributes.path());
    } else {
        insert("service", attributes.service());
    }
    return table;
}

Error glibError(const GError* error)
{
    return Error(QString::fromUtf8(g_quark_to_string(error->domain)), error->code, QString::fromUtf8(error->message));
}

Error notAvailable(const GError* error)
{
    Error result = KeychainError::make(
        KeychainError::NotAvailable,
        tr("The Secret Service of this session is not available: %1").arg(QString::fromUtf8(error->message)));
    return result.setUnderlyingError(glibError(error));
}

Error lockedError()
{
    return KeychainError::make(KeychainError::InteractionNotAllowed, tr("The keyring is locked."));
}

Error failure(const GError* error, const KeychainItemAttributes& attributes)
{
    // A cancellation that gets here was not made by run(), which answers an error of its own after
    // it cancels. Both cases are told to the caller as a locked keyring.
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return lockedError().setUnderlyingError(glibError(error));
    }
    // These mean that nobody answers on the bus or that the service could not be started. They
    // become NotAvailable, so a caller can tell a missing keyring from one that failed on an item.
    if (error->domain == G_DBUS_ERROR &&
        (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
         error->code == G_DBUS_ERROR_NO_SERVER || error->code == G_DBUS_ERROR_DISCONNECTED ||
         error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED)) {
        return notAvailable(error);
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) {
        return notAvailable(error);
    }
    // Both texts are filled in by one arg() call, so a percent sign in the item's description is
    // not taken for the second placeholder.
    Error result = KeychainError::make(KeychainError::InternalComponent,
                                       tr("The Secret Service failed on the item for %1: %2")
                                           .arg(attributes.description(), QString::fromUtf8(error->message)));
    return result.setUnderlyingError(glibError(error));
}

[[nodiscard]] Result<GObjectPointer<SecretService>> connectedService()
{
    // There is no connection to watch yet, so only the time limit and the interrupt descriptor
    // bound this call. Opening the session here readies the service for the transfer of secrets.
    auto answered =
        SecretServiceCall::run(nullptr, [](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            secret_service_get(SECRET_SERVICE_OPEN_SESSION, cancellable, done, data);
        });
    if (!answered) {
        return Unexpected(answered.error());
    }
    GErrorOut error;
    SecretService* service = secret_service_get_finish(answered->get(), error.out());
    if (service == nullptr) {
        // The error is optional even when no service came back, so it is tested before its message
        // is read.
        if (error) {
            return Unexpected(notAvailable(error.get()));
        }
        return Unexpected(KeychainError::make(KeychainError::NotAvailable,
                                              tr("The Secret Service of this session is not available.")));
    }
    // The finish call hands over a reference, which the pointer now owns.
    return GObjectPointer<SecretService>(service);
}

GDBusConnection* busOf(SecretService* service)
{
    return g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
}

// The items matching the attributes, as the search flags have them.
[[nodiscard]] Result<GObjectListPointer> searchItems(SecretService* service, const KeychainItemAttributes& attributes,
                                                     SecretSearchFlags flags, bool withAccount)
{
    GHashTablePointer table = attributeTable(attributes, withAccount);
    // run() calls the lambda before it returns, so capturing the local table and arguments by
    // reference is enough to start the search.
    auto answered = SecretServiceCall::run(busOf(service), [&](GCancellable* cancellable, GAsyncReadyCallback done,
                                                               gpointer data) {
        secret_service_search(service, schemaFor(attributes.itemClass()), table.get(), flags, cancellable, done, data);
    });
    if (!answered) {
        return Unexpected(answered.error());
    }
    GErrorOut error;
    GList* items = secret_service_search_finish(service, answered->get(), error.out());
    // A null list is also how GLib writes an empty one, so only the error tells a failed search
    // from one that found nothing.
    if (error) {
        g_list_free_full(items, g_object_unref);
        return Unexpected(failure(error.get(), attributes));
    }
    return GObjectListPointer(items);
}

// The matching items, unlocked when the service can unlock them.
[[nodiscard]] Result<GObjectListPointer> search(SecretService* service, const KeychainItemAttributes& attributes,
                                                SecretSearchFlags flags, bool withAccount = true)
{
    // Adding the unlock flag may show the user a prompt. The wait for the answer counts against
    // the call's time limit.
    auto list =
        searchItems(service, attributes, static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_UNLOCK), withAccount);
    if (!list) {
        return Unexpected(list.error());
    }
    for (GList* entry = list->get(); entry != nullptr; entry = entry->next) {
        // One item still locked fails the whole search, even when others are open. Callers can
        // therefore rely on every item in the list being unlocked, and a locked match is not
        // mistaken for a missing one.
        if (secret_item_get_locked(SECRET_ITEM(entry->data))) {
            return Unexpected(lockedError());
        }
    }
    return std::move(*list);
}

QString objectPath(SecretItem* item)
{
    return QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)));
}

// The service and the items matching the attributes; the service stays connected for what the
// caller does next.
struct ServiceSearch {
    // Declared before the items so that it is destroyed after them.
    GObjectPointer<SecretService> service;
    GObjectListPointer items;
};

// An empty list is a success here; each caller decides what finding nothing means.
[[nodiscard]] Result<ServiceSearch> connectAndSearch(const KeychainItemAttributes& attributes, SecretSearchFlags flags,
                                                     bool withAccount = true)
{
    auto service = connectedService();
    if (!service) {
        return Unexpected(service.error());
    }
    auto items = search(service->get(), attributes, flags, withAccount);
    if (!items) {
        return Unexpected(items.error());
    }
    return ServiceSearch{std::move(*service), std::move(*items)};
}

// A call that answered false: its GError when it set one, else `message`.
Error callFailure(const GError* error, const KeychainItemAttributes& attributes, const QString& message)
{
    if (error != nullptr) {
        return failure(error, attributes);
    }
    // The message has to carry a "%1" for the item's description.
    return KeychainError::make(KeychainError::InternalComponent, message.arg(attributes.description()));
}

SecretValuePointer secretValue(const QByteArray& secret)
{
    // The length is passed along, so a secret with zero bytes inside is kept whole and not cut at
    // the first one.
    return SecretValuePointer(secret_value_new(secret.constData(), secret.size(), ContentType));
}

} // namespace

Result<bool> SecretServiceKeychainBackend::containsItem(const KeychainItemAttributes& attributes)
{
    auto lock = lockCalls();
    if (!lock) {
        return Unexpected(lock.error());
    }
    // Uses searchItems() directly, without the unlock flag that search() adds, so a mere question
    // about an item does not ask the user to unlock the keyring.
    auto service = connectedService();
    if (!service) {
        return Unexpected(service.error());
    }
    // Locked items are listed too: that one is kept is all that is asked.
    auto list = searchItems(service->get(), attributes, SECRET_SEARCH_ALL, true);
    if (!list) {
        return Unexpected(list.error());
    }
    return list->get() != nullptr;
}

Result<std::optional<KeychainItem>> SecretServiceKeychainBackend::findItem(const KeychainItemAttributes& attributes)
{
    return findFirst(attributes, false);
}

Result<std::optional<KeychainItem>>
SecretServiceKeychainBackend::findItemForAnyAccount(const KeychainItemAttributes& attributes)
{
    return findFirst(attributes, true);
}

// Does the work of both find methods and takes the lock for them. The mutex is not recursive, so a
// method that already holds it must not call this one.
Result<std::optional<KeychainItem>> SecretServiceKeychainBackend::findFirst(const KeychainItemAttributes& attributes,
                                                                            bool anyAccount)
{
    auto lock = lockCalls();
    if (!lock) {
        return Unexpected(lock.error());
    }
    // Without SECRET_SEARCH_ALL the service answers one match at most. The secret is loaded by the
    // search itself, so the code below reads it without another call.
    auto matching = connectAndSearch(attributes, SECRET_SEARCH_LOAD_SECRETS, !anyAccount);
    if (!matching) {
        return Unexpected(matching.error());
    }
    // No match is an ordinary answer, an empty optional, and not an error.
    if (!matching->items) {
        return std::optional<KeychainItem>();
    }
    SecretItem* item = SECRET_ITEM(matching->items.get()->data);
    // Null when the secret was not loaded with the item. That is an error, since an empty secret
    // would look like a real one to the caller.
    SecretValuePointer value(secret_item_get_secret(item));
    if (!value) {
        return Unexpected(
            KeychainError::make(KeychainError::InternalComponent,
                                tr("The Secret Service gave no secret for %1.").arg(attributes.description())));
    }
    gsize length = 0;
    const gchar* data = secret_value_get(value.get(), &length);
    // The array copies the bytes, which belong to the value released at the end of this method.
    // The object path becomes the persistent reference that updateItem() compares.
    KeychainItem found{attributes, QByteArray(data, static_cast<qsizetype>(length)), objectPath(item)};
    // When the account was part of the search, the attributes asked for are already those of the
    // item. Otherwise the account is read back from what is stored, so that the caller can name
    // exactly this item in a later update or delete.
    if (anyAccount) {
        GHashTablePointer stored(secret_item_get_attributes(item));
        const auto* account =
            static_cast<const gchar*>(stored ? g_hash_table_lookup(stored.get(), "account") : nullptr);
        found.attributes = attributes.withAccount(account ? QString::fromUtf8(account) : QString());
    }
    gchar* label = secret_item_get_label(item);
    // The label plays no part in the search, so it comes from the item. If it is empty, label()
    // makes one from the other attributes.
    found.attributes.setLabel(QString::fromUtf8(label));
    g_free(label);
    return std::optional<KeychainItem>(std::move(found));
}

Result<void> SecretServiceKeychainBackend::addItem(const KeychainItemAttributes& attributes, const QByteArray& secret)
{
    if (auto checked = KeychainError::checkAttributes(attributes); !checked) {
        return checked;
    }
    auto lock = lockCalls();
    if (!lock) {
        return Unexpected(lock.error());
    }
    // libsecret's store replaces an item with the same attributes, so this search is what makes a
    // second add fail with DuplicateItem. The lock spans both steps: without it, two threads could
    // each find nothing and the later one would overwrite the other's secret. A match that stays
    // locked fails the search itself and so answers InteractionNotAllowed.
    auto existing = connectAndSearch(attributes, SECRET_SEARCH_NONE);
    if (!existing) {
        return Unexpected(existing.error());
    }
    if (existing->items) {
        return Unexpected(
            KeychainError::make(KeychainError::DuplicateItem,
                                tr("The keychain already holds an item for %1.").arg(attributes.description())));
    }
    GHashTablePointer table = attributeTable(attributes);
    SecretValuePointer value = secretValue(secret);
    // Borrowed: the search result owns the service and lives until this method returns.
    SecretService* service = existing->service.get();
    auto answered =
        SecretServiceCall::run(busOf(service), [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
            // The temporary label text lives until this statement ends, which covers the call that
            // starts the store.
            secret_service_store(service, schemaFor(attributes.itemClass()), table.get(), SECRET_COLLECTION_DEFAULT,
                                 attributes.label().toUtf8().constData(), value.get(), cancellable, done, data);
        });
    if (!answered) {
        return Unexpected(answered.error());
    }
    GErrorOut error;
    if (!secret_service_store_finish(service, answered->get(), error.out())) {
        return Unexpected(
            callFailure(error.get(), attributes, tr("The Secret Service did not store the item for %1.")));
    }
    return ok();
}

// Replaces the secret of the one item that has both these attributes and this reference; its label
// and attributes stay as they are. The reference is the one findFirst() put into the item.
Result<void> SecretServiceKeychainBackend::updateItem(const KeychainItemAttributes& attributes,
                                                      const QString& persistentReference, const QByteArray& secret)
{
    auto lock = lockCalls();
    if (!lock) {
        return Unexpected(lock.error());
    }
    // All matches are needed, since the item meant may not be the first. Every one of them has to
    // be unlocked for the search to succeed, not only the one that is updated.
    auto found = connectAndSearch(attributes, SECRET_SEARCH_ALL);
    if (!found) {
        return Unexpected(found.error());
    }
    for (GList* entry = found->items.get(); entry != nullptr; entry = entry->next) {
        SecretItem* item = SECRET_ITEM(entry->data);
        if (objectPath(item) != persistentReference) {
            continue;
        }
        SecretValuePointer value = secretValue(secret);
        auto answered = SecretServiceCall::run(busOf(found->service.get()),
                                               [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
                                                   secret_item_set_secret(item, value.get(), cancellable, done, data);
                                               });
        if (!answered) {
            return Unexpected(answered.error());
        }
        GErrorOut error;
        if (!secret_item_set_secret_finish(item, answered->get(), error.out())) {
            return Unexpected(
                callFailure(error.get(), attributes, tr("The Secret Service did not update the item for %1.")));
        }
        return ok();
    }
    // Reached when nothing matched or when no match has this path, for instance because the item
    // was deleted after the caller found it.
    return Unexpected(KeychainError::make(KeychainError::ItemNotFound,
                                          tr("The keychain holds no item for %1.").arg(attributes.description())));
}

// Deletes every item with these attributes and answers whether there was one, so false means that
// nothing had to be done.
Result<bool> SecretServiceKeychainBackend::deleteItem(const KeychainItemAttributes& attributes)
{
    auto lock = lockCalls();
    if (!lock) {
        return Unexpected(lock.error());
    }
    auto found = connectAndSearch(attributes, SECRET_SEARCH_ALL);
    if (!found) {
        return Unexpected(found.error());
    }
    bool deleted = false;
    for (GList* entry = found->items.get(); entry != nullptr; entry = entry->next) {
        SecretItem* item = SECRET_ITEM(entry->data);
        // Each deletion is a call of its own with the full time limit, so several matches may
        // together take longer than one limit.
        auto answered = SecretServiceCall::run(busOf(found->service.get()),
                                               [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
                                                   secret_item_delete(item, cancellable, done, data);
                                               });
        if (!answered) {
            return Unexpected(answered.error());
        }
        GErrorOut error;
        if (!secret_item_delete_finish(item, answered->get(), error.out())) {
            // The first failure ends the loop. Items deleted before it stay deleted, although the
            // caller gets an error and not true.
            return Unexpected(
                callFailure(error.get(), attributes, tr("The Secret Service did not delete the item for %1.")));
        }
        deleted = true;
    }
    return deleted;
}

// Waits for the mutex under the same bounds as a call to the service: the time limit and the
// interrupt descriptor. The lock returned owns the mutex, so callers must keep it in a variable
// until their work is done; dropping it lets the next call in.
Result<std::unique_lock<std::timed_mutex>> SecretServiceKeychainBackend::lockCalls()
{
    std::unique_lock lock(m_mutex, std::defer_lock);
    const auto deadline = std::chrono::steady_clock::now() + SecretServiceCall::timeout();
    // Waiting in slices of 50 ms lets the loop notice an interrupt while another thread is inside
    // a long call. The deadline is looked at only between slices: with a limit of 120 ms, the
    // tries end at about 50, 100 and 150 ms and the last one gives up. Even a limit of zero gets
    // one slice.
    while (!lock.try_lock_for(std::chrono::milliseconds(50))) {
        if (SecretServiceCall::isInterrupted()) {
            return Unexpected(KeychainError::make(KeychainError::InternalComponent, tr("Nivolo is quitting.")));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return Unexpected(KeychainError::make(KeychainError::InternalComponent,
                                                  tr("The keyring is still busy with an earlier call.")));
        }
    }
    return lock;
}

void SecretServiceKeychainBackend::setCallTimeout(std::chrono::milliseconds limit)
{
    // The limit is shared by the whole process, not held per backend object. It bounds each later
    // call and also the wait in lockCalls().
    SecretServiceCall::setTimeout(limit);
}

void SecretServiceKeychainBackend::setInterruptDescriptor(int descriptor)
{
    SecretServiceCall::setInterruptDescriptor(descriptor);
}

// Asks the session bus whether the service's name has an owner at this moment. The question does
// not start the service, so one that the bus could start on demand but has not yet started answers
// false, and so does any failure on the way.
bool SecretServiceKeychainBackend::isSecretServiceRunning()
{
    // Without an address GLib would try to launch a bus of its own.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return false;
    }
    GErrorOut error;
    // The session connection is shared within the process; the pointer gives back only the
    // reference taken here.
    GObjectPointer<GDBusConnection> connection(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!connection) {
        return false;
    }
    // The call takes over the floating parameter tuple, so that needs no release. The expected
    // reply type makes a reply of another shape an error, which is why the "(b)" below can be
    // unpacked without a check.
    GVariantPointer reply(g_dbus_connection_call_sync(
        connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", SecretsBusName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, ProbeTimeoutMilliseconds,
        nullptr, error.out()));
    if (!reply) {
        return false;
    }
    // GLib writes a gboolean, which is as wide as an int, so a C++ bool must not stand here.
    gboolean hasOwner = FALSE;
    g_variant_get(reply.get(), "(b)", &hasOwner);
    return hasOwner != FALSE;
}

} // namespace nvl
