/*
 * Checks what callers may expect of a keychain backend, mostly on the in-memory one, so that no
 * keyring has to be running. Two sample items, an internet password and a generic password, feed
 * the tests, and nothing stored in one test is relied on by another. The Secret Service backend
 * appears where no working service is needed: for refused attributes, as the default backend and
 * with an unreachable bus. Two tests change state of the whole process, the current backend and
 * the bus address, and set it back at their end.
 */
#include "platform/keychain/Keychain.h"
#include "platform/keychain/KeychainError.h"
#include "platform/keychain/MemoryKeychainBackend.h"
#include "platform/keychain/SecretServiceKeychainBackend.h"

#include <QTest>

using namespace nvl;

// Lets the test data tables carry the attributes as a column. The macro specialises a template of
// the global namespace, so it has to stand outside any namespace and name the type in full.
Q_DECLARE_METATYPE(nvl::KeychainItemAttributes)

namespace {

// The port is spelled out as 21 so that the rows of matching_data can vary it alone: 22 and an
// omitted port must both miss this item.
KeychainItemAttributes ftpItem()
{
    return KeychainItemAttributes::internetPassword(QStringLiteral("ftp.example.com"), QStringLiteral("alice"),
                                                    KeychainProtocol::FTP, 21);
}

KeychainItemAttributes s3Item()
{
    return KeychainItemAttributes::genericPassword(QStringLiteral("Amazon S3"), QStringLiteral("AKIAEXAMPLE"));
}

} // namespace

class TestKeychain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<KeychainItemAttributes>("attributes");
        QTest::newRow("internet") << ftpItem();
        // Port 0 and a non-empty path have to survive the round trip as well; neither may be
        // refused or lost between adding and finding.
        QTest::newRow("internet with path")
            << KeychainItemAttributes::internetPassword(QStringLiteral("dav.example.com"), QStringLiteral("bob"),
                                                        KeychainProtocol::HTTP, 0, QStringLiteral("/remote.php/dav"));
        QTest::newRow("generic") << s3Item();
    }

    // Takes one item through its whole life: absent, added, refused as a duplicate, updated,
    // deleted, absent again. Each step builds on the state the previous one left, so the order
    // cannot be changed.
    void roundTrip()
    {
        QFETCH(KeychainItemAttributes, attributes);
        MemoryKeychainBackend backend;
        // Finding nothing is a success that holds an empty optional, not an error. Both layers are
        // therefore checked, the result first and then the optional inside it.
        auto none = backend.findItem(attributes);
        QVERIFY(none && !none->has_value());

        // The bytes c3 a9 are one UTF-8 character. Comparing byte arrays below shows that the
        // secret comes back unchanged, without any text conversion in between.
        QVERIFY(backend.addItem(attributes, "first \xc3\xa9"));
        auto found = backend.findItem(attributes);
        QVERIFY(found && found->has_value());
        QCOMPARE((*found)->secret, QByteArray("first \xc3\xa9"));
        QVERIFY(!(*found)->persistentReference.isEmpty());

        // The same attributes with a different secret still count as a duplicate: adding does not
        // overwrite, a change has to go through updateItem.
        auto duplicate = backend.addItem(attributes, "second");
        QVERIFY(!duplicate);
        QCOMPARE(duplicate.error().code(), KeychainError::DuplicateItem);

        // An update needs the reference that a search returned. It replaces the secret in place,
        // hence still one item afterwards and not two.
        QVERIFY(backend.updateItem(attributes, (*found)->persistentReference, "second"));
        QCOMPARE((*backend.findItem(attributes))->secret, QByteArray("second"));
        QCOMPARE(backend.items().size(), 1);

        // The value inside a successful deletion tells whether there was something to delete: true
        // the first time, false the second. Deleting an absent item is not an error.
        auto deleted = backend.deleteItem(attributes);
        QVERIFY(deleted && *deleted);
        QVERIFY(!backend.findItem(attributes)->has_value());
        deleted = backend.deleteItem(attributes);
        QVERIFY(deleted && !*deleted);

        // The reference still comes from the search made before the deletion. Updating through it
        // must fail and not bring the item back.
        auto stale = backend.updateItem(attributes, (*found)->persistentReference, "third");
        QVERIFY(!stale);
        QCOMPARE(stale.error().code(), KeychainError::ItemNotFound);
    }

    // An item is found only by all of its identifying attributes; the label is not one of them.
    void matching_data()
    {
        QTest::addColumn<KeychainItemAttributes>("query");
        QTest::addColumn<bool>("found");
        QTest::newRow("same") << ftpItem() << true;
        KeychainItemAttributes labelled = ftpItem();
        labelled.setLabel(QStringLiteral("another label"));
        QTest::newRow("other label") << labelled << true;
        // ftpItem() leaves the path out, while this query gives an empty one; both have to name
        // the same item.
        QTest::newRow("null path equals empty path")
            << KeychainItemAttributes::internetPassword(QStringLiteral("ftp.example.com"), QStringLiteral("alice"),
                                                        KeychainProtocol::FTP, 21, QStringLiteral(""))
            << true;
        QTest::newRow("other server") << KeychainItemAttributes::internetPassword(QStringLiteral("ftp.example.org"),
                                                                                  QStringLiteral("alice"),
                                                                                  KeychainProtocol::FTP, 21)
                                      << false;
        // Only the case of the first letter differs, so account names must be compared
        // case-sensitively.
        QTest::newRow("other account") << KeychainItemAttributes::internetPassword(QStringLiteral("ftp.example.com"),
                                                                                   QStringLiteral("Alice"),
                                                                                   KeychainProtocol::FTP, 21)
                                       << false;
        QTest::newRow("other protocol") << KeychainItemAttributes::internetPassword(QStringLiteral("ftp.example.com"),
                                                                                    QStringLiteral("alice"),
                                                                                    KeychainProtocol::HTTP, 21)
                                        << false;
        QTest::newRow("other port") << KeychainItemAttributes::internetPassword(QStringLiteral("ftp.example.com"),
                                                                                QStringLiteral("alice"),
                                                                                KeychainProtocol::FTP, 22)
                                    << false;
        QTest::newRow("no port") << KeychainItemAttributes::internetPassword(QStringLiteral("ftp.example.com"),
                                                                             QStringLiteral("alice"),
                                                                             KeychainProtocol::FTP)
                                 << false;
        QTest::newRow("other path") << KeychainItemAttributes::internetPassword(
                                           QStringLiteral("ftp.example.com"), QStringLiteral("alice"),
                                           KeychainProtocol::FTP, 21, QStringLiteral("/"))
                                    << false;
        // The strings are those of the FTP item, but the class differs. A service name must not
        // match an equal server name.
        QTest::newRow("generic of the server's name")
            << KeychainItemAttributes::genericPassword(QStringLiteral("ftp.example.com"), QStringLiteral("alice"))
            << false;
        QTest::newRow("generic of another account")
            << KeychainItemAttributes::genericPassword(QStringLiteral("Amazon S3"), QStringLiteral("AKIAOTHER"))
            << false;
        QTest::newRow("generic") << s3Item() << true;
    }

    // Both items are stored for every row, so a miss comes from comparing attributes and not from
    // an empty store.
    void matching()
    {
        QFETCH(KeychainItemAttributes, query);
        QFETCH(bool, found);
        MemoryKeychainBackend backend;
        QVERIFY(backend.addItem(ftpItem(), "ftp secret"));
        QVERIFY(backend.addItem(s3Item(), "s3 secret"));
        auto result = backend.findItem(query);
        // The search itself has to succeed even in the rows that expect no item; only then may the
        // optional inside be looked at.
        QVERIFY(result);
        QCOMPARE(result->has_value(), found);
    }

    void incompleteAttributesAreRefused_data()
    {
        QTest::addColumn<KeychainItemAttributes>("attributes");
        QTest::newRow("no server") << KeychainItemAttributes::internetPassword(QString(), QStringLiteral("alice"),
                                                                               KeychainProtocol::FTP, 21);
        QTest::newRow("no service") << KeychainItemAttributes::genericPassword(QString(), QStringLiteral("alice"));
    }

    void incompleteAttributesAreRefused()
    {
        QFETCH(KeychainItemAttributes, attributes);
        MemoryKeychainBackend memory;
        SecretServiceKeychainBackend secretService;
        // Nothing here makes sure that a Secret Service is running, yet both backends must answer
        // with Parameter. The attributes therefore have to be judged before the bus is involved.
        for (KeychainBackend* backend : std::initializer_list<KeychainBackend*>{&memory, &secretService}) {
            auto added = backend->addItem(attributes, "secret");
            QVERIFY(!added);
            QCOMPARE(added.error().code(), KeychainError::Parameter);
        }
        QVERIFY(memory.items().isEmpty());
    }

    void failingServiceFailsEveryOperation()
    {
        MemoryKeychainBackend backend;
        QVERIFY(backend.addItem(ftpItem(), "secret"));
        // Fetched before the failure is switched on, because from then on a search returns an
        // error and no reference.
        const auto reference = (*backend.findItem(ftpItem()))->persistentReference;
        backend.setFailure(KeychainError::make(KeychainError::InteractionNotAllowed, QStringLiteral("locked")));
        QCOMPARE(backend.findItem(ftpItem()).error().code(), KeychainError::InteractionNotAllowed);
        QCOMPARE(backend.addItem(s3Item(), "x").error().code(), KeychainError::InteractionNotAllowed);
        QCOMPARE(backend.updateItem(ftpItem(), reference, "x").error().code(), KeychainError::InteractionNotAllowed);
        QCOMPARE(backend.deleteItem(ftpItem()).error().code(), KeychainError::InteractionNotAllowed);
        // Clearing the failure must show the store as it was: the first secret unchanged, and no
        // trace of the refused addition, update and deletion.
        backend.setFailure(std::nullopt);
        QCOMPARE((*backend.findItem(ftpItem()))->secret, QByteArray("secret"));
        QCOMPARE(backend.items().size(), 1);
    }

    void currentBackendIsReplaceable()
    {
        QVERIFY(dynamic_cast<SecretServiceKeychainBackend*>(Keychain::currentBackend().get()));
        auto memory = std::make_shared<MemoryKeychainBackend>();
        // The test keeps its own shared pointer, so it can look into the store directly and see
        // that the static Keychain calls really arrive there.
        Keychain::setCurrentBackend(memory);
        QCOMPARE(Keychain::currentBackend().get(), memory.get());
        QVERIFY(Keychain::addItem(s3Item(), "secret"));
        QCOMPARE(memory->items().size(), 1);
        QCOMPARE((*Keychain::findItem(s3Item()))->secret, QByteArray("secret"));
        QVERIFY(*Keychain::deleteItem(s3Item()));
        // A null backend does not leave Keychain without one: it brings back the default, which
        // the cast below recognises by its type.
        Keychain::setCurrentBackend(nullptr);
        QVERIFY(dynamic_cast<SecretServiceKeychainBackend*>(Keychain::currentBackend().get()));
    }

    // No session bus: every call is an error that says so; nothing is kept anywhere else.
    void unreachableSecretServiceIsAnError()
    {
        // A null array means that the variable was not set, which differs from set but empty. The
        // guard below needs this to choose between unsetting and restoring.
        const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nivolo-test-bus");
        // A failing QVERIFY or QCOMPARE returns from the function at once. The guard restores the
        // address on that way out too, so later code does not inherit the dead one.
        const auto restore = qScopeGuard([&savedAddress] {
            if (savedAddress.isNull()) {
                qunsetenv("DBUS_SESSION_BUS_ADDRESS");
            } else {
                qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
            }
        });
        QVERIFY(!SecretServiceKeychainBackend::isSecretServiceRunning());

        SecretServiceKeychainBackend backend;
        const QByteArray secret = "hunter2-secret";
        // Calling error() directly relies on all four operations failing, which the closed bus
        // brings about. One loop can then hold them to the same domain, code and wording.
        const QList<Error> errors{
            backend.findItem(ftpItem()).error(),
            backend.addItem(ftpItem(), secret).error(),
            backend.updateItem(ftpItem(), QStringLiteral("/org/freedesktop/secrets/collection/login/1"), secret)
                .error(),
            backend.deleteItem(s3Item()).error(),
        };
        for (const Error& error : errors) {
            QCOMPARE(error.domain(), KeychainError::Domain);
            QCOMPARE(error.code(), KeychainError::NotAvailable);
            QVERIFY2(error.localizedDescription().startsWith(
                         QStringLiteral("The Secret Service of this session is not available")),
                     qPrintable(error.localizedDescription()));
            // Two of the four calls were handed the secret; the text of their errors must not
            // repeat it.
            QVERIFY(!error.debugDescription().contains(QString::fromLatin1(secret)));
        }
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
