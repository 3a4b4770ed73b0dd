/*
 * Tests the appcast (Sparkle) extension of feeds: reading and writing its elements, validation,
 * visibility, undo, defaults, and signing with DSA and EdDSA keys. A feed's framework version,
 * called the generation here, decides what is written, shown and required, so most tests build a
 * feed with newAppcastFeed, add an item with newItem and vary that number. Each test function gets
 * a fresh store, access counter and in-memory keychain from init. Round trips compare against
 * golden files in the test data folder, and signatures are checked by the openssl command when it
 * is installed.
 */
#include "../../LibraryTestFixture.h"

#include "library/NVLSecureURLAccessCounter.h"
#include "model/NVLLibraryServices.h"
#include "model/extensions/NVLSparkleFeedSettings.h"
#include "model/extensions/NVLSparkleItemAttributes.h"
#include "model/extensions/NVLSparkleItemDefaultValues.h"
#include "model/extensions/NVLSparkleItemEnclosure.h"
#include "model/extensions/NVLSparkleItemViewSettings.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/feedxml/NVLFeedItemXMLWriter.h"
#include "model/feedxml/NVLFeedXMLReader.h"
#include "model/feedxml/NVLFeedXMLWriter.h"

#include "platform/foundation/UndoManager.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/KeychainError.h"
#include "platform/keychain/MemoryKeychainBackend.h"
#include "platform/xml/XMLDocument.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace nvl;

namespace {

// NIVOLO_TEST_DATA_DIR is a string literal supplied by the build and joined at compile time. Both
// folders end in a slash, so file names are appended directly.
const QString AppcastFolder = QStringLiteral(NIVOLO_TEST_DATA_DIR "/appcast/");
const QString KeyFolder = QStringLiteral(NIVOLO_TEST_DATA_DIR "/crypto/");
const QString SparkleDeclaration =
    QStringLiteral("xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"");

// RFC 8032 section 7.1, test 1.
const QByteArray VectorSeed = QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
// The 32-byte public key that belongs to VectorSeed. keychainKeyForms expects it back even when
// only the seed was stored.
const QByteArray VectorPublicKey =
    QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");

// A missing file and an empty one both give empty bytes, so a caller that needs contents has to
// check for them, as generationRoundTrip does for its source.
QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Turns a 32-byte Ed25519 seed into the 64-byte expanded secret key as RFC 8032 describes: the
// SHA-512 of the seed, with the first half adjusted to be a valid scalar. The second half stays as
// hashed.
QByteArray expandedKeyOfSeed(const QByteArray& seed)
{
    QByteArray digest = QCryptographicHash::hash(seed, QCryptographicHash::Sha512);
    // Clears the three lowest bits, so 0xFF would become 0xF8. The casts to quint8 keep the sign
    // of char out of the arithmetic.
    digest[0] = char(quint8(digest[0]) & 248);
    // Clears the highest bit and sets the one below it: 0xFF becomes 0x7F and 0x00 becomes 0x40.
    digest[31] = char((quint8(digest[31]) & 127) | 64);
    return digest;
}

// An element and everything under it, one line per node, white-space text left out: what two
// documents must agree on for the items to be the same.
void appendCanonical(QStringList& lines, const XMLElement& element, const QString& indent)
{
    // Attributes are listed in document order, so two elements that differ only in the order of
    // their attributes do not compare equal.
    QString line = indent + element.name();
    for (const XMLNode& attribute : element.attributes()) {
        line += u' ' + attribute.name() + QStringLiteral("=\"") + attribute.stringValue() + u'"';
    }
    const QList<XMLElement> children = element.elements();
    // Text is recorded only for elements without child elements; text standing beside children
    // does not take part in the comparison.
    if (children.isEmpty()) {
        if (const QString text = element.stringValue().trimmed(); !text.isEmpty()) {
            line += QStringLiteral(": ") + text;
        }
    }
    lines.append(line);
    for (const XMLElement& child : children) {
        appendCanonical(lines, child, indent + QStringLiteral("  "));
    }
}

// Covers the items of the first channel only. The channel's own elements are left out, so a
// difference there does not fail a round trip.
QStringList canonicalItems(const XMLDocument& document)
{
    QStringList lines;
    const QList<XMLElement> channels = document.rootElement().elementsForName(QStringLiteral("channel"));
    for (const XMLElement& item : channels.value(0).elementsForName(QStringLiteral("item"))) {
        appendCanonical(lines, item, {});
    }
    return lines;
}

// Gives values of different types one readable form for the dumps and the data rows. An unset
// value reads as nil, while a number or a boolean keeps its own text, such as 0 or false.
QString text(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return QStringLiteral("nil");
    }
    // An empty URL is a valid QVariant, so it needs its own test to read as nil.
    if (value.metaType().id() == QMetaType::QUrl) {
        return value.toUrl().isEmpty() ? QStringLiteral("nil") : value.toUrl().toString();
    }
    // In Qt 6 a QVariant holding a null QString is not itself null, so the first check misses it.
    // A string that is empty but not null goes through as an empty text.
    if (value.metaType().id() == QMetaType::QString && value.toString().isNull()) {
        return QStringLiteral("nil");
    }
    return value.toString();
}

// The order here is the order of the lines in the golden dumps, so adding, removing or moving a
// key means regenerating them. readElements also takes these names as the flags to check.
const QStringList AttributeKeys{"releaseNotesLink",
                                "fullReleaseNotesLink",
                                "minimumSystemVersion",
                                "maximumSystemVersion",
                                "criticalUpdate",
                                "informationalUpdate",
                                "informationalUpdateVersions",
                                "informationalUpdateBelowVersion",
                                "phasedRolloutInterval",
                                "channel",
                                "installationType",
                                "minimumAutoupdateVersion",
                                "ignoreSkippedUpgradesBelowVersion"};
// Bound to the golden dumps in the same way as AttributeKeys. The names double as keys of the
// enclosure and, where the entity has them, as flags of the view settings.
const QStringList EnclosureKeys{"version",        "shortVersionString", "dsaSignature",
                                "edDSASignature", "deltaFrom",          "operatingSystem"};

// What reading made of a feed's appcast elements, as compared with the ".dump" files.
QString dumpAppcast(NVLFeed* feed)
{
    QStringList lines;
    lines.append(QStringLiteral("frameworkVersion: %1").arg(feed->settings()->sparkleSettings()->frameworkVersion()));
    QStringList flags;
    NVLSparkleItemViewSettings* viewSettings = feed->itemViewSettings()->sparkleAttributes();
    // Walks the entity's own attributes instead of a fixed list, so a newly added Boolean flag
    // appears in the dump by itself as soon as reading turns it on.
    for (const nvl::AttributeDescription* attribute : viewSettings->entity().attributes()) {
        if (attribute->attributeType() == nvl::AttributeType::Boolean &&
            viewSettings->value(attribute->name()).toBool()) {
            flags.append(attribute->name());
        }
    }
    lines.append(QStringLiteral("flags: ") + flags.join(QLatin1Char(' ')));
    for (NVLFeedItem* item : feed->items()) {
        lines.append(QStringLiteral("item ") + item->guid());
        for (const QString& key : AttributeKeys) {
            lines.append(QStringLiteral("  ") + key + QStringLiteral(": ") +
                         text(item->sparkleAttributes()->value(key)));
        }
        NVLSparkleItemEnclosure* appcastEnclosure = item->enclosure() ? item->enclosure()->sparkleEnclosure() : nullptr;
        for (const QString& key : EnclosureKeys) {
            // A dash means that the item has no appcast enclosure at all; nil means that there is
            // one but this value is not set.
            lines.append(QStringLiteral("  enclosure.") + key + QStringLiteral(": ") +
                         (appcastEnclosure ? text(appcastEnclosure->value(key)) : QStringLiteral("-")));
        }
    }
    // The last line ends in a newline too, and the golden files have to match that.
    return lines.join(QLatin1Char('\n')) + u'\n';
}

// A keychain backend that answers every read with one status.
Error keychainStatus(int code)
{
    // Only builds the error. keychainFailures hands it to the memory backend, which then reports
    // it when the key is read.
    return KeychainError::make(code, QStringLiteral("status %1").arg(code));
}

} // namespace

// QObject has to stay the first base class, as moc requires. UndoableStoreFixture is a private
// base that supplies m_store, m_undoManager and m_context, which are valid only between init and
// cleanup.
class TestAppcast : public QObject, private UndoableStoreFixture {
    Q_OBJECT

private:
    // Lives for the whole run: its temporary folder holds the store of each test function as well
    // as the files that writeFile creates.
    LibraryTestFixture m_library;
    // Shared with the store's services, so a test can ask which objects currently hold access to a
    // file.
    std::shared_ptr<NVLSecureURLAccessCounter> m_accessCounter;
    std::shared_ptr<MemoryKeychainBackend> m_keychain;
    // Path of the openssl command, empty when it is not installed; signaturesVerifyWithOpenSSL is
    // then skipped.
    QString m_openssl;

    // Switches the extension on and lets the feed update for it before reaching for the appcast
    // settings. The generation is set last, as an explicit value, so a test does not depend on the
    // default of a new feed.
    NVLFeed* newAppcastFeed(qint64 generation)
    {
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->settings()->setUseSparkleExtension(true);
        feed->updateForFeedExtensions();
        feed->settings()->sparkleSettings()->setFrameworkVersion(generation);
        return feed;
    }

    // The title, guid and enclosure are filled in before the item updates for the extension. Tests
    // then take the item's appcast attributes and its appcast enclosure without a null check, so
    // they rely on this call having been made.
    NVLFeedItem* newItem(NVLFeed* feed, const QString& enclosureURL = QStringLiteral("https://example.org/u.zip"))
    {
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        item->setTitle(QStringLiteral("Update"));
        item->setGuid(QStringLiteral("update"));
        item->enclosure()->setUrl(QUrl(enclosureURL));
        item->enclosure()->setType(QStringLiteral("application/octet-stream"));
        item->updateForFeedExtensions();
        return item;
    }

    // The item element the item writes, parsed back with the prefix declared.
    QString writtenItem(NVLFeedItem* item)
    {
        // The writer adds the item to a parent element, so a bare channel that declares the
        // sparkle prefix is made for it. The item is then the first child, and its text is what
        // the tests search.
        auto document = XMLDocument::fromData(QStringLiteral("<channel %1/>").arg(SparkleDeclaration).toUtf8());
        XMLElement channel = document->rootElement();
        NVLFeedItemXMLWriter::writeToElement(*item, channel);
        return channel.elements().value(0).XMLString();
    }

    // Hands the elements over one at a time in document order, as their order can decide the
    // result. A failing QVERIFY in here leaves only this helper: the test is marked as failed, but
    // its caller carries on.
    void readItemElements(NVLFeedItem* item, const QString& elements)
    {
        auto document =
            XMLDocument::fromData(QStringLiteral("<item %1>%2</item>").arg(SparkleDeclaration, elements).toUtf8());
        QVERIFY(document);
        for (const XMLElement& child : document->rootElement().elements()) {
            if (child.name() == QLatin1StringView("enclosure")) {
                QVERIFY(item->enclosure()->readFromXMLElement(child));
                continue;
            }
            // The local name lacks the prefix, so sparkle:version arrives as version.
            item->sparkleAttributes()->readElementWithName(child.localName(), child.stringValue(), child);
        }
    }

    // Stores the secret under the attributes that the settings class itself looks up, so the test
    // does not repeat them. The backend is new for each test function, so there is no earlier item
    // to clash with.
    void storeKeychainSecret(const QByteArray& secret)
    {
        QVERIFY(m_keychain->addItem(NVLSparkleFeedSettings::edDSAKeychainItemAttributes(), secret));
    }

    // Returns the full path, or an empty string when the file cannot be opened or written
    // completely. The file is closed when the function returns, so the contents are on disk before
    // the signing code or openssl opens it.
    QString writeFile(const QString& name, const QByteArray& contents)
    {
        QFile file(m_library.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) {
            return {};
        }
        return file.fileName();
    }

    // Counts as success only when the command starts, ends within 30 seconds and exits normally
    // with 0. openssl reports a signature that does not verify through a non-zero exit code, so
    // the result is also the verdict.
    bool openssl(const QStringList& arguments)
    {
        QProcess process;
        process.start(m_openssl, arguments);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Many rows feed in odd values on purpose; the filter keeps the messages of these
        // categories out of the test log.
        QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.appcast.warning=false\n"
                                                        "nivolo.model.feed.info=false"));
        // Has to come before any store is opened, as it loads the model that newStore needs.
        auto setUp = m_library.setUp();
        QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
        m_openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    }

    void init()
    {
        QVERIFY(openStore(m_library));
        m_accessCounter = std::make_shared<NVLSecureURLAccessCounter>(nullptr);
        // The fixture gave the store services without an access counter. They are replaced here,
        // before any object exists, so that keyFileBookmark can watch who holds a file.
        m_store->setOwnerServices(std::make_shared<NVLLibraryServices>(m_accessCounter, nullptr, nullptr, nullptr,
                                                                       &nvl::UserDefaults::standardUserDefaults()));
        // Starts empty for each test, so no secret carries over from one to the next and the
        // keyring of the person running the tests is not involved.
        m_keychain = std::make_shared<MemoryKeychainBackend>();
        Keychain::setCurrentBackend(m_keychain);
    }

    void cleanup()
    {
        // The context and the store go first, while the keychain backend they might still use is
        // in place.
        closeStore();
        Keychain::setCurrentBackend(nullptr);
    }

    void generationRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("generation");
        QTest::newRow("generation 0") << QStringLiteral("generation-0") << qint64(0);
        QTest::newRow("generation 1") << QStringLiteral("generation-1") << qint64(1);
        // -1 leaves the generation as reading set it; the other rows set theirs explicitly after
        // reading.
        QTest::newRow("generation 2") << QStringLiteral("generation-2") << qint64(2);
        // Read into a new feed (generation 2), the below-version raises it to 3.
        QTest::newRow("generation 3") << QStringLiteral("generation-3") << qint64(-1);
    }

    // Each generation's appcast reads into the golden dump and writes back element for element.
    void generationRoundTrip()
    {
        QFETCH(QString, name);
        QFETCH(qint64, generation);
        const QByteArray source = fileContents(AppcastFolder + name + QStringLiteral(".xml"));
        QVERIFY(!source.isEmpty());
        auto feed = NVLFeedXMLReader::feedWithData(source, m_context.get());
        QVERIFY2(feed, qPrintable(feed ? QString() : feed.error().debugDescription()));
        QVERIFY((*feed)->settings()->useSparkleExtension());
        // Comes after reading, because reading can change the generation, and before the dump and
        // the writing, which both depend on it.
        if (generation >= 0) {
            (*feed)->settings()->sparkleSettings()->setFrameworkVersion(generation);
        }

        const QString dump = dumpAppcast(*feed);
        const QString dumpPath = AppcastFolder + name + QStringLiteral(".dump");
        // As the feed reader's tests do: regenerate the expected dumps on request, then review them.
        if (qEnvironmentVariableIsSet("NIVOLO_WRITE_EXPECTED_DUMPS")) {
            // The inner block closes the file before it is read back below. With the variable set,
            // the dump comparison therefore compares the new file with itself and passes; only the
            // element comparison still tests something.
            QFile out(dumpPath);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(dump.toUtf8());
        }
        QCOMPARE(dump, QString::fromUtf8(fileContents(dumpPath)));

        const XMLDocument written = NVLFeedXMLWriter::document(**feed);
        auto expected = XMLDocument::fromData(source);
        QVERIFY(expected);
        // Compares the structure of the items, so differences in indentation or in the channel's
        // own elements do not matter.
        QCOMPARE(canonicalItems(written), canonicalItems(*expected));
    }

    // Each row gives the elements to read, the attribute to look at, its expected form as text()
    // prints it, and the one view-settings flag that reading should turn on. An empty flag means
    // that none comes on.
    void readElements_data()
    {
        QTest::addColumn<QString>("elements");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("flag");
        // The value is normalised: interactive-package is stored as package.
        QTest::newRow("interactive package")
            << "<sparkle:installationType>interactive-package</sparkle:installationType>"
            << "installationType"
            << "package"
            << "installationType";
        // An unknown type is not stored, yet its flag still comes on.
        QTest::newRow("unknown installation type") << "<sparkle:installationType>guided</sparkle:installationType>"
                                                   << "installationType"
                                                   << "nil"
                                                   << "installationType";
        // The first tags element contains criticalUpdate and the second, empty one does not; after
        // both, the value is expected to be false. The flag that comes on is version, not
        // criticalUpdate.
        QTest::newRow("tags without critical update")
            << "<sparkle:tags><sparkle:criticalUpdate/></sparkle:tags><sparkle:tags/>"
            << "criticalUpdate"
            << "false"
            << "version";
        // An interval of 0 does not turn the flag on, and the next row shows that text which is
        // not a number ends the same way.
        QTest::newRow("zero phased rollout") << "<sparkle:phasedRolloutInterval>0</sparkle:phasedRolloutInterval>"
                                             << "phasedRolloutInterval"
                                             << "0"
                                             << "";
        QTest::newRow("bad phased rollout") << "<sparkle:phasedRolloutInterval>soon</sparkle:phasedRolloutInterval>"
                                            << "phasedRolloutInterval"
                                            << "0"
                                            << "";
        // The line breaks around the address are trimmed before it becomes a URL. In the row after
        // this one nothing is left after trimming, so there is neither a value nor a flag.
        QTest::newRow("release notes with line breaks")
            << "<sparkle:releaseNotesLink>\nhttps://example.org/notes\n</sparkle:releaseNotesLink>"
            << "releaseNotesLink"
            << "https://example.org/notes"
            << "releaseNotesLink";
        QTest::newRow("empty release notes") << "<sparkle:releaseNotesLink>\n</sparkle:releaseNotesLink>"
                                             << "releaseNotesLink"
                                             << "nil"
                                             << "";
        // Without any children the update is informational for everybody, which is mode 1;
        // writingByGeneration_data uses the same number.
        QTest::newRow("empty informational update") << "<sparkle:informationalUpdate/>"
                                                    << "informationalUpdate"
                                                    << "1"
                                                    << "informationalUpdate";
        // Each version is trimmed, blank ones are dropped and the rest are joined with commas: "
        // 1.0 ", " " and "1.1" give 1.0,1.1.
        QTest::newRow("listed versions, blanks skipped")
            << "<sparkle:informationalUpdate><sparkle:version> 1.0 </sparkle:version><sparkle:version> "
               "</sparkle:version><sparkle:version>1.1</sparkle:version></sparkle:informationalUpdate>"
            << "informationalUpdateVersions"
            << "1.0,1.1"
            << "informationalUpdate";
        // An element the extension does not know changes nothing. The channel is looked at merely
        // as an example of an attribute that stays nil.
        QTest::newRow("unknown element") << "<sparkle:colour>blue</sparkle:colour>"
                                         << "channel"
                                         << "nil"
                                         << "";
    }

    void readElements()
    {
        QFETCH(QString, elements);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QFETCH(QString, flag);
        NVLFeedItem* item = newItem(newAppcastFeed(2));
        readItemElements(item, elements);
        QCOMPARE(text(item->sparkleAttributes()->value(key)), expected);
        NVLSparkleItemViewSettings* flags = item->feed()->itemViewSettings()->sparkleAttributes();
        for (const QString& name : AttributeKeys + EnclosureKeys) {
            // Names without a matching flag on the entity are passed over. For the rest the check
            // goes both ways: the expected flag must be on and each other one off, so a flag
            // turned on by accident fails the row.
            if (flags->entity().attributeNamed(name)) {
                QCOMPARE(flags->value(name).toBool(), name == flag);
            }
        }
    }

    // Versions before the enclosure find nothing to hold them; after it (even one without appcast
    // attributes) they land on the enclosure.
    void versionElementsFollowTheEnclosure()
    {
        NVLFeedItem* item = newItem(newAppcastFeed(2));
        readItemElements(item, QStringLiteral("<enclosure url=\"https://example.org/a.zip\" length=\"1\" "
                                              "type=\"application/zip\"/><sparkle:version>42</sparkle:version>"));
        QVERIFY(item->enclosure()->sparkleEnclosure());
        QCOMPARE(item->enclosure()->sparkleEnclosure()->version(), QStringLiteral("42"));
        // Reading the version also turns on the flag in the feed's view settings, which apply to
        // the feed as a whole and not just to this item.
        QVERIFY(item->feed()->itemViewSettings()->sparkleAttributes()->version());
    }

    void belowVersionRaisesTheGeneration()
    {
        NVLFeed* feed = newAppcastFeed(2);
        NVLFeedItem* item = newItem(feed);
        // Two below-versions are given and the later one is kept, trimmed from " 2.0 " to 2.0. The
        // feed starts at generation 2 and is raised to 3 by reading them, while the list of
        // versions stays null.
        readItemElements(item,
                         QStringLiteral("<sparkle:informationalUpdate><sparkle:belowVersion>1.5</sparkle:belowVersion>"
                                        "<sparkle:belowVersion> 2.0 </sparkle:belowVersion>"
                                        "</sparkle:informationalUpdate>"));
        QCOMPARE(item->sparkleAttributes()->informationalUpdate(), NVLSparkleItemAttributes::InformationalBelowVersion);
        QCOMPARE(item->sparkleAttributes()->informationalUpdateBelowVersion(), QStringLiteral("2.0"));
        QVERIFY(item->sparkleAttributes()->informationalUpdateVersions().isNull());
        QCOMPARE(feed->settings()->sparkleSettings()->frameworkVersion(), qint64(3));
    }

    // The mode is the informational update's kind: 1 for everybody, 2 for the listed versions, 3
    // for those below a version. The parts to find are fragments of the written text, so some stop
    // in the middle of an element, such as 8<.
    void writingByGeneration_data()
    {
        QTest::addColumn<qint64>("generation");
        QTest::addColumn<qint64>("mode");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // These two are expected from each generation in the table, 1 to 3.
        const QStringList always{"<sparkle:releaseNotesLink>", "<sparkle:installationType>package<"};
        // At generation 1 the version is written only as an attribute of the enclosure, and the
        // informational update, the channel and the full release notes are left out although they
        // are set.
        QTest::newRow("generation 1, listed versions")
            << qint64(1) << qint64(2)
            << always + QStringList{"sparkle:version=\"9\"", "<sparkle:phasedRolloutInterval>"}
            << QStringList{"<sparkle:channel>", "<sparkle:informationalUpdate", "<sparkle:version>",
                           "<sparkle:fullReleaseNotesLink>", "<sparkle:ignoreSkipped"};
        // From generation 2 on, the version appears twice, as an element of the item and as the
        // attribute on the enclosure. The stored list 1.0,1.1 is split into one version element
        // for each entry.
        QTest::newRow("generation 2, listed versions")
            << qint64(2) << qint64(2)
            << always + QStringList{"<sparkle:version>9</sparkle:version>", "<sparkle:channel>beta<",
                                    "<sparkle:informationalUpdate><sparkle:version>1.0</sparkle:version>"
                                    "<sparkle:version>1.1</sparkle:version></sparkle:informationalUpdate>",
                                    "<sparkle:fullReleaseNotesLink>", "sparkle:version=\"9\""}
            << QStringList{"<sparkle:ignoreSkipped"};
        // A below-version needs generation 3. At generation 2 the whole informationalUpdate
        // element is dropped, as an empty one would address everybody.
        QTest::newRow("generation 2, below version")
            << qint64(2) << qint64(3) << always << QStringList{"<sparkle:informationalUpdate", "<sparkle:belowVersion"};
        QTest::newRow("generation 3, below version")
            << qint64(3) << qint64(3)
            << always + QStringList{"<sparkle:informationalUpdate><sparkle:belowVersion>2.0</sparkle:belowVersion>",
                                    "<sparkle:ignoreSkippedUpgradesBelowVersion>8<"}
            << QStringList{};
        QTest::newRow("generation 3, everybody")
            << qint64(3) << qint64(1) << always + QStringList{"<sparkle:informationalUpdate/>"}
            << QStringList{"<sparkle:belowVersion"};
    }

    void writingByGeneration()
    {
        QFETCH(qint64, generation);
        QFETCH(qint64, mode);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        NVLFeedItem* item = newItem(newAppcastFeed(generation));
        // Each field is set in each row, whatever the generation or mode. A part missing from the
        // output is therefore left out by the writer's rules and not for want of a value.
        NVLSparkleItemAttributes* appcast = item->sparkleAttributes();
        appcast->setReleaseNotesLink(QUrl(QStringLiteral("https://example.org/notes")));
        appcast->setFullReleaseNotesLink(QUrl(QStringLiteral("https://example.org/history")));
        appcast->setInstallationType(QStringLiteral("package"));
        appcast->setPhasedRolloutInterval(3600);
        appcast->setChannel(QStringLiteral("beta"));
        appcast->setInformationalUpdate(mode);
        appcast->setInformationalUpdateVersions(QStringLiteral("1.0,1.1"));
        appcast->setInformationalUpdateBelowVersion(QStringLiteral("2.0"));
        appcast->setIgnoreSkippedUpgradesBelowVersion(QStringLiteral("8"));
        item->enclosure()->sparkleEnclosure()->setVersion(QStringLiteral("9"));
        const QString written = writtenItem(item);
        for (const QString& part : present) {
            QVERIFY2(written.contains(part), qPrintable(part + QStringLiteral(" in ") + written));
        }
        for (const QString& part : absent) {
            QVERIFY2(!written.contains(part), qPrintable(part + QStringLiteral(" in ") + written));
        }
        // Negative intervals are none.
        appcast->setPhasedRolloutInterval(-5);
        QVERIFY(!writtenItem(item).contains(QStringLiteral("phasedRolloutInterval")));
    }

    // The errors are the attribute names expected as keys of the error map; shown lists the
    // getters expected to be true. The two name the same fields, as a message is the only thing
    // that makes a field visible in this test.
    void validationAndVisibility_data()
    {
        QTest::addColumn<qint64>("generation");
        QTest::addColumn<QString>("releaseNotes");
        QTest::addColumn<QString>("history");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("web links, generation 2") << qint64(2) << "https://example.org/n"
                                                 << "http://example.org/h" << QStringList{} << QStringList{};
        QTest::newRow("ftp release notes")
            << qint64(2) << "ftp://example.org/n"
            << "" << QStringList{"releaseNotesLink"} << QStringList{"showReleaseNotesLink"};
        // QUrl lower-cases the scheme when it parses an address, so HTTP is accepted just like
        // http.
        QTest::newRow("capitalised scheme") << qint64(0) << "HTTP://example.org/n"
                                            << "" << QStringList{} << QStringList{};
        // The same file address is an error at generation 2 but not at generation 1, in the next
        // row, where the full release notes link is not written either.
        QTest::newRow("file history, generation 2")
            << qint64(2) << ""
            << "file:///tmp/h.html" << QStringList{"fullReleaseNotesLink"} << QStringList{"showFullReleaseNotesLink"};
        QTest::newRow("file history, generation 1") << qint64(1) << ""
                                                    << "file:///tmp/h.html" << QStringList{} << QStringList{};
    }

    void validationAndVisibility()
    {
        QFETCH(qint64, generation);
        QFETCH(QString, releaseNotes);
        QFETCH(QString, history);
        QFETCH(QStringList, errors);
        QFETCH(QStringList, shown);
        NVLFeedItem* item = newItem(newAppcastFeed(generation));
        NVLSparkleItemAttributes* appcast = item->sparkleAttributes();
        appcast->setReleaseNotesLink(QUrl(releaseNotes));
        appcast->setFullReleaseNotesLink(QUrl(history));
        QCOMPARE(appcast->validate(), errors.isEmpty());
        QCOMPARE(appcast->errors().keys(), errors);
        // No view-settings flag is on: only fields with a message show.
        const QStringList getters{"showReleaseNotesLink", "showFullReleaseNotesLink", "showChannel",
                                  "showPhasedRolloutInterval", "showIgnoreSkippedUpgradesBelowVersion"};
        // All five getters are checked in each row, so a field that shows without a reason fails
        // it too.
        for (const QString& getter : getters) {
            QCOMPARE(appcast->value(getter).toBool(), shown.contains(getter));
        }
    }

    void visibilityFollowsTheGeneration()
    {
        NVLFeed* feed = newAppcastFeed(1);
        NVLFeedItem* item = newItem(feed);
        NVLSparkleItemViewSettings* flags = feed->itemViewSettings()->sparkleAttributes();
        // Turns on the stored flags by key. The show getters checked below combine such a flag
        // with the feed's generation, so a flag can be on while its getter still says no.
        for (const char* flag : {"channel", "fullReleaseNotesLink", "phasedRolloutInterval",
                                 "ignoreSkippedUpgradesBelowVersion", "edDSASignature"}) {
            QVERIFY(flags->setValue(QString::fromLatin1(flag), true));
        }
        NVLSparkleItemAttributes* appcast = item->sparkleAttributes();
        NVLSparkleItemEnclosure* appcastEnclosure = item->enclosure()->sparkleEnclosure();
        appcast->setChannel(QStringLiteral("beta"));
        // The flag is on and the channel has a value, but generation 1 has no channel: it is
        // neither shown nor written. The phased rollout, by contrast, is already shown at this
        // generation.
        QVERIFY(!appcast->showChannel());
        QVERIFY(!flags->showChannel());
        QVERIFY(appcast->showPhasedRolloutInterval());
        QVERIFY(!writtenItem(item).contains(QStringLiteral("sparkle:channel")));

        // The channel and the full release notes appear from generation 2 on, without touching the
        // flags or the values again. The value set at generation 1 was kept all along and is now
        // written.
        feed->settings()->sparkleSettings()->setFrameworkVersion(2);
        QVERIFY(appcast->showChannel());
        QVERIFY(appcast->showFullReleaseNotesLink());
        QVERIFY(flags->showChannel());
        QVERIFY(!appcast->showIgnoreSkippedUpgradesBelowVersion());
        QVERIFY(!flags->showIgnoreSkippedUpgradesBelowVersion());
        QVERIFY(writtenItem(item).contains(QStringLiteral("<sparkle:channel>beta</sparkle:channel>")));

        feed->settings()->sparkleSettings()->setFrameworkVersion(3);
        QVERIFY(appcast->showIgnoreSkippedUpgradesBelowVersion());
        QVERIFY(flags->showIgnoreSkippedUpgradesBelowVersion());

        // Going back down hides fields again: the phased rollout and the EdDSA signature both need
        // at least generation 1.
        feed->settings()->sparkleSettings()->setFrameworkVersion(0);
        QVERIFY(!appcast->showPhasedRolloutInterval());
        QVERIFY(!feed->settings()->sparkleSettings()->canGenerateEdDSASignatures());
        QVERIFY(!appcastEnclosure->showEdDSASignature());

        // Generation 3 alone would show the channel, so what hides it here is the extension being
        // switched off.
        feed->settings()->setUseSparkleExtension(false);
        feed->settings()->sparkleSettings()->setFrameworkVersion(3);
        QVERIFY(!appcast->showChannel());
    }

    void installationTypeUndo()
    {
        NVLFeedItem* item = newItem(newAppcastFeed(2));
        NVLSparkleItemAttributes* appcast = item->sparkleAttributes();
        // The undo manager is passed to the setter, so it does not have to be attached to the
        // context. It does not group by event, which is why each change is wrapped in a group of
        // its own.
        undoable([&] { appcast->setInstallationType(QStringLiteral("package"), m_undoManager.get()); });
        // The same value again registers nothing.
        undoable([&] { appcast->setInstallationType(QStringLiteral("package"), m_undoManager.get()); });
        QCOMPARE(appcast->installationType(), QStringLiteral("package"));
        // One undo already empties the value and leaves nothing more to undo, which shows that the
        // second group, with the unchanged value, left no step behind.
        m_undoManager->undo();
        QVERIFY(appcast->installationType().isEmpty());
        QVERIFY(!m_undoManager->canUndo());
        m_undoManager->redo();
        QCOMPARE(appcast->installationType(), QStringLiteral("package"));
    }

    void defaultValuesNeverOverwrite()
    {
        NVLFeed* feed = newAppcastFeed(2);
        // The template has to be filled in before newItem is called, as a new item copies from it
        // when it is made.
        NVLSparkleItemDefaultValues* defaults = feed->itemDefaultValues()->sparkleAttributes();
        defaults->setMinimumSystemVersion(QStringLiteral("12.0"));
        defaults->setChannel(QStringLiteral("beta"));
        defaults->setOperatingSystem(QStringLiteral("macos"));
        defaults->setDeltaFrom(QStringLiteral("100"));
        NVLFeedItem* item = newItem(feed);
        NVLSparkleItemAttributes* appcast = item->sparkleAttributes();
        NVLSparkleItemEnclosure* appcastEnclosure = item->enclosure()->sparkleEnclosure();
        // A new item takes the template, the enclosure's fields included.
        QCOMPARE(appcast->channel(), QStringLiteral("beta"));
        QCOMPARE(appcastEnclosure->operatingSystem(), QStringLiteral("macos"));

        // Sets up three cases for the call below: fields cleared to null, to be filled again from
        // the template; fields with a value of their own, to be kept; and a version, for which the
        // template has nothing.
        appcast->setMinimumSystemVersion(QString());
        appcast->setChannel(QStringLiteral("stable"));
        appcastEnclosure->setOperatingSystem(QString());
        appcastEnclosure->setDeltaFrom(QStringLiteral("90"));
        appcastEnclosure->setVersion(QStringLiteral("5"));
        // Called on the item's attributes, it fills the fields of the enclosure as well: the
        // operating system comes back as macos, while the item's own delta of 90 is not replaced
        // by the template's 100.
        appcast->populateWithDefaultValues();
        QCOMPARE(appcast->minimumSystemVersion(), QStringLiteral("12.0"));
        QCOMPARE(appcast->channel(), QStringLiteral("stable"));
        QCOMPARE(appcastEnclosure->operatingSystem(), QStringLiteral("macos"));
        QCOMPARE(appcastEnclosure->deltaFrom(), QStringLiteral("90"));
        // A template value of nil copies nothing.
        QCOMPARE(appcastEnclosure->version(), QStringLiteral("5"));
        QVERIFY(appcast->maximumSystemVersion().isEmpty());
    }

    void signatureRequirements_data()
    {
        QTest::addColumn<qint64>("generation");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("errors");
        // At generation 0 a DSA signature is required only when the download is not over https;
        // the scheme's case does not matter. At generations 1 and 3 the EdDSA signature is
        // required, over http and https alike.
        QTest::newRow("generation 0, http") << qint64(0) << "http://example.org/u.zip" << QStringList{"dsaSignature"};
        QTest::newRow("generation 0, https") << qint64(0) << "https://example.org/u.zip" << QStringList{};
        QTest::newRow("generation 0, HTTPS") << qint64(0) << "HTTPS://example.org/u.zip" << QStringList{};
        QTest::newRow("generation 1, http") << qint64(1) << "http://example.org/u.zip" << QStringList{"edDSASignature"};
        QTest::newRow("generation 3, https")
            << qint64(3) << "https://example.org/u.zip" << QStringList{"edDSASignature"};
    }

    // Changing the generation revalidates the feed, so the messages follow without a save.
    void signatureRequirements()
    {
        QFETCH(qint64, generation);
        QFETCH(QString, url);
        QFETCH(QStringList, errors);
        // Starts from a different generation, 1 for the rows with 0 and 0 for the others, so that
        // setting the wanted one below is a real change and sets off the validation.
        NVLFeed* feed = newAppcastFeed(generation == 0 ? 1 : 0);
        NVLFeedItem* item = newItem(feed, url);
        feed->settings()->sparkleSettings()->setFrameworkVersion(generation);
        NVLSparkleItemEnclosure* appcastEnclosure = item->enclosure()->sparkleEnclosure();
        QCOMPARE(appcastEnclosure->errors().keys(), errors);
        for (const QString& field : errors) {
            // Builds the getter's name from the field's: edDSASignature gives showEdDSASignature.
            // A field with a message has to be visible even though its flag is off.
            const QString getter = QStringLiteral("show") + field.at(0).toUpper() + field.mid(1);
            QVERIFY2(appcastEnclosure->value(getter).toBool(), qPrintable(getter));
        }
    }

    // The keyring item is base64 of either the 32-byte seed or the 64-byte expanded key followed
    // by the 32-byte public key, 96 bytes in all. Anything else is reported as an invalid length.
    void keychainKeyForms_data()
    {
        QTest::addColumn<QByteArray>("secret");
        QTest::addColumn<int>("code");
        const QByteArray expanded = expandedKeyOfSeed(VectorSeed);
        QTest::newRow("expanded key and public key") << (expanded + VectorPublicKey).toBase64() << 0;
        QTest::newRow("seed") << VectorSeed.toBase64() << 0;
        // The expanded key alone is refused, as its public half is missing.
        QTest::newRow("64 bytes") << expanded.toBase64() << NVLSparkleFeedSettings::EdDSAKeyInvalidLengthError;
        QByteArray wrapped = (expanded + VectorPublicKey).toBase64();
        // 96 bytes make 128 characters of base64, so this breaks the text in the middle. The
        // decoding is strict and does not skip the line break.
        wrapped.insert(64, '\n');
        QTest::newRow("line break") << wrapped << NVLSparkleFeedSettings::EdDSAKeyInvalidLengthError;
        // Text that cannot be decoded gets the same error code as a wrong length, not one of its
        // own.
        QTest::newRow("not base64") << QByteArray("***") << NVLSparkleFeedSettings::EdDSAKeyInvalidLengthError;
    }

    void keychainKeyForms()
    {
        QFETCH(QByteArray, secret);
        QFETCH(int, code);
        storeKeychainSecret(secret);
        auto pair = NVLSparkleFeedSettings::getEdDSAPublicKey();
        if (code != 0) {
            QVERIFY(!pair);
            QCOMPARE(pair.error().domain(), NVLSparkleFeedSettings::ErrorDomain);
            QCOMPARE(pair.error().code(), code);
            QCOMPARE(pair.error().localizedDescription(),
                     QStringLiteral("The EdDSA keyring item is an invalid length."));
            return;
        }
        QVERIFY(pair);
        // Both accepted forms have to lead to the same pair. For the seed, this means that the
        // public key and the expanded key are derived from it.
        QCOMPARE(pair->publicKey, VectorPublicKey);
        const QByteArray expanded = expandedKeyOfSeed(VectorSeed);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(pair->expandedSecretKey.data()), 64), expanded);
    }

    // The status is what the keychain backend is made to answer; 0 means that no failure is set,
    // and the empty keychain itself leads to the not-found error.
    void keychainFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("description");
        QTest::newRow("no item") << 0 << NVLSparkleFeedSettings::EdDSAKeyNotFoundError
                                 << "The EdDSA Public Key cannot be found in your keyring.";
        QTest::newRow("cancelled") << -128 << NVLSparkleFeedSettings::EdDSAKeychainAccessError
                                   << "You've cancelled the request to read the key from the keyring.";
        QTest::newRow("access denied") << -25293 << NVLSparkleFeedSettings::EdDSAKeychainAccessError
                                       << "Access denied. Can't check for the EdDSA item in the keyring.";
        QTest::newRow("locked") << KeychainError::InteractionNotAllowed
                                << NVLSparkleFeedSettings::EdDSAKeychainAccessError
                                << "The system has blocked access to the keyring.";
        // This status is passed on unchanged, in the keychain's own error domain. The test returns
        // before it looks at the description, so the empty text is not compared.
        QTest::newRow("no service") << KeychainError::NotAvailable << KeychainError::NotAvailable << "";
    }

    void keychainFailures()
    {
        QFETCH(int, status);
        QFETCH(int, code);
        QFETCH(QString, description);
        if (status != 0) {
            m_keychain->setFailure(keychainStatus(status));
        }
        auto pair = NVLSparkleFeedSettings::getEdDSAPublicKey();
        QVERIFY(!pair);
        QCOMPARE(pair.error().code(), code);
        if (code == KeychainError::NotAvailable) {
            QCOMPARE(pair.error().domain(), KeychainError::Domain);
            return;
        }
        QCOMPARE(pair.error().domain(), NVLSparkleFeedSettings::ErrorDomain);
        QCOMPARE(pair.error().localizedDescription(), description);
        // An access error carries the keychain's original status as its underlying error, so the
        // cause can still be told apart although cancelled, denied and locked share one code.
        if (code == NVLSparkleFeedSettings::EdDSAKeychainAccessError) {
            QVERIFY(pair.error().underlyingError());
            QCOMPARE(pair.error().underlyingError()->domain(), ErrorDomain::OSStatus);
            QCOMPARE(pair.error().underlyingError()->code(), status);
        }
    }

    // Both signatures of a fresh update file verify with the openssl command.
    void signaturesVerifyWithOpenSSL()
    {
        if (m_openssl.isEmpty()) {
            QSKIP("No openssl command");
        }
        // Stored in the 96-byte form, with the public key that is written out for openssl further
        // down.
        storeKeychainSecret((expandedKeyOfSeed(VectorSeed) + VectorPublicKey).toBase64());
        NVLFeed* feed = newAppcastFeed(2);
        NVLSparkleFeedSettings* settings = feed->settings()->sparkleSettings();
        settings->setAutomaticallyGenerateDSASignatures(true);
        settings->setAutomaticallyGenerateEdDSASignatures(true);
        settings->setPrivateDSAKeyFileURL(QUrl::fromLocalFile(KeyFolder + QStringLiteral("dsa-private.pem")));
        NVLSparkleItemEnclosure* appcastEnclosure = newItem(feed)->enclosure()->sparkleEnclosure();

        QByteArray contents(1536 * 1024, Qt::Uninitialized);
        for (qsizetype index = 0; index < contents.size(); ++index) {
            // The pattern repeats every 251 bytes. As 251 is odd and prime, it never lines up with
            // blocks whose size is a power of two, so a block read twice or out of order would
            // change the hash.
            contents[index] = char(index % 251);
        }
        const QString update = writeFile(QStringLiteral("Tidewatch.zip"), contents);
        auto signed_ = appcastEnclosure->generateSignaturesForFileAtURL(QUrl::fromLocalFile(update));
        QVERIFY2(signed_, qPrintable(signed_ ? QString() : signed_.error().debugDescription()));
        // An Ed25519 signature has 64 bytes, and base64 turns these into 22 groups of 4
        // characters, 88 in all.
        QCOMPARE(appcastEnclosure->edDSASignature().size(), 88);

        // openssl reads public keys as PEM and not as raw bytes, so a fixed 12-byte header is put
        // before the 32-byte key. The 44 bytes give 60 characters of base64, which fit on one
        // line.
        const QString publicKey =
            writeFile(QStringLiteral("ed25519.pem"),
                      "-----BEGIN PUBLIC KEY-----\n" +
                          (QByteArray::fromHex("302a300506032b6570032100") + VectorPublicKey).toBase64() +
                          "\n-----END PUBLIC KEY-----\n");
        const QString edSignature =
            writeFile(QStringLiteral("ed.sig"), QByteArray::fromBase64(appcastEnclosure->edDSASignature().toLatin1()));
        // Ed25519 signs the message itself and not a digest of it, so the whole update file is
        // passed with -rawin.
        QVERIFY(openssl(
            {"pkeyutl", "-verify", "-pubin", "-inkey", publicKey, "-rawin", "-in", update, "-sigfile", edSignature}));

        // The DSA signature is over the file's SHA-1, hashed once more by the signing.
        const QString digest =
            writeFile(QStringLiteral("update.sha1"), QCryptographicHash::hash(contents, QCryptographicHash::Sha1));
        // The enclosure holds its signatures as base64 text, while openssl expects the raw bytes
        // in the file.
        const QString dsaSignature =
            writeFile(QStringLiteral("dsa.sig"), QByteArray::fromBase64(appcastEnclosure->dsaSignature().toLatin1()));
        QVERIFY(openssl({"dgst", "-sha1", "-verify", KeyFolder + QStringLiteral("dsa-public.pem"), "-signature",
                         dsaSignature, digest}));
    }

    void signingFailuresChangeNothing()
    {
        NVLFeed* feed = newAppcastFeed(2);
        NVLSparkleFeedSettings* settings = feed->settings()->sparkleSettings();
        NVLSparkleItemEnclosure* appcastEnclosure = newItem(feed)->enclosure()->sparkleEnclosure();
        // Recognisable old values, so that the checks below can tell a signature left alone from
        // one that was replaced.
        appcastEnclosure->setDsaSignature(QStringLiteral("old-dsa"));
        appcastEnclosure->setEdDSASignature(QStringLiteral("old-ed"));
        const QString update = writeFile(QStringLiteral("update.zip"), QByteArray(100, 'x'));
        const QUrl updateURL = QUrl::fromLocalFile(update);

        // Neither kind of signature is switched on yet, so there is nothing to do, and that counts
        // as success.
        QVERIFY(appcastEnclosure->generateSignaturesForFileAtURL(updateURL));

        // Only DSA, without a key file.
        settings->setAutomaticallyGenerateDSASignatures(true);
        auto noKeyFile = appcastEnclosure->generateSignaturesForFileAtURL(updateURL);
        QVERIFY(!noKeyFile);
        QCOMPARE(noKeyFile.error().domain(), NVLSparkleItemEnclosure::ErrorDomain);
        QCOMPARE(noKeyFile.error().code(), NVLSparkleItemEnclosure::NoPrivateKeyFileError);
        QCOMPARE(noKeyFile.error().userInfo().value(ErrorKey::LocalizedRecoverySuggestion).toString(),
                 QStringLiteral("Choose a private key file in Sparkle Settings."));

        // A key of the wrong kind names the key file.
        settings->setPrivateDSAKeyFileURL(QUrl::fromLocalFile(KeyFolder + QStringLiteral("ed25519-private.pem")));
        // The file exists and holds a key, but an Ed25519 one where DSA is needed. Both the
        // failure reason and the underlying error have to name the file, so that a person knows
        // which one to replace.
        auto wrongKey = appcastEnclosure->generateSignaturesForFileAtURL(updateURL);
        QVERIFY(!wrongKey);
        QCOMPARE(wrongKey.error().code(), NVLSparkleItemEnclosure::SigningError);
        QVERIFY(wrongKey.error().underlyingError());
        QVERIFY(
            wrongKey.error().underlyingError()->localizedDescription().contains(QStringLiteral("ed25519-private.pem")));
        QVERIFY(wrongKey.error().localizedFailureReason().contains(QStringLiteral("ed25519-private.pem")));

        // A missing update file.
        settings->setPrivateDSAKeyFileURL(QUrl::fromLocalFile(KeyFolder + QStringLiteral("dsa-private.pem")));
        // The key file is valid now, so the failure comes from hashing the update.
        auto missing =
            appcastEnclosure->generateSignaturesForFileAtURL(QUrl::fromLocalFile(update + QStringLiteral(".gone")));
        QVERIFY(!missing);
        QCOMPARE(missing.error().code(), NVLSparkleItemEnclosure::DigestError);
        // Stands after all three DSA failures, so it shows that none of them touched the old
        // signature.
        QCOMPARE(appcastEnclosure->dsaSignature(), QStringLiteral("old-dsa"));

        // DSA succeeds, then Ed25519 finds no key: the DSA signature stays, the Ed25519 one is kept.
        settings->setAutomaticallyGenerateEdDSASignatures(true);
        auto noEdKey = appcastEnclosure->generateSignaturesForFileAtURL(updateURL);
        QVERIFY(!noEdKey);
        // The error of the key lookup is passed on as it is, in the settings' domain and not in
        // the enclosure's. The keychain is still empty at this point.
        QCOMPARE(noEdKey.error().domain(), NVLSparkleFeedSettings::ErrorDomain);
        QCOMPARE(noEdKey.error().code(), NVLSparkleFeedSettings::EdDSAKeyNotFoundError);
        QVERIFY(appcastEnclosure->dsaSignature() != QStringLiteral("old-dsa"));
        QCOMPARE(appcastEnclosure->edDSASignature(), QStringLiteral("old-ed"));

        // A keychain pair whose halves do not belong together never signs.
        QByteArray mismatched = expandedKeyOfSeed(VectorSeed) + VectorPublicKey;
        // Index 70 lies in the public half, which starts at 64. Flipping one bit keeps the length
        // at 96, so the length check passes and only a comparison of the two halves can refuse the
        // pair.
        mismatched[70] = char(mismatched[70] ^ 1);
        storeKeychainSecret(mismatched.toBase64());
        QVERIFY(!appcastEnclosure->generateEdDSASignatureForFileAtURL(updateURL));
    }

    // The key file is stored as a bookmark and resolves again after a save and a fresh context.
    void keyFileBookmark()
    {
        const QUrl keyFile = QUrl::fromLocalFile(KeyFolder + QStringLiteral("dsa-private.pem"));
        // Serves only as a second existing file to switch to; it is not used as a key here.
        const QUrl otherFile = QUrl::fromLocalFile(KeyFolder + QStringLiteral("dsa-public.pem"));
        NVLFeed* feed = newAppcastFeed(0);
        NVLSparkleFeedSettings* settings = feed->settings()->sparkleSettings();
        settings->setPrivateDSAKeyFileURL(keyFile);
        QVERIFY(!settings->privateDSAKeyFileBookmarkData().isEmpty());
        QCOMPARE(settings->privateDSAKeyFile(), keyFile);
        // Setting the file also registers the settings object as an owner of access to it, under
        // the file's URL.
        QVERIFY(m_accessCounter->owners(keyFile).contains(settings));

        // Setting the same file again must not lose the access. Changing to another file, next,
        // moves the ownership: the old file is released and the new one taken.
        settings->setPrivateDSAKeyFileURL(keyFile);
        QVERIFY(m_accessCounter->owners(keyFile).contains(settings));
        settings->setPrivateDSAKeyFileURL(otherFile);
        QVERIFY(!m_accessCounter->owners(keyFile).contains(settings));
        QVERIFY(m_accessCounter->owners(otherFile).contains(settings));
        settings->setPrivateDSAKeyFileURL(keyFile);
        QVERIFY(m_context->save());
        const QString identifier = settings->identifier();
        // Released before the second context loads its copy, so that the owners found later can
        // only come from the reloaded object.
        settings->stopAccessingSecureResources();
        QVERIFY(m_accessCounter->owners(keyFile).isEmpty());

        // A second context on the same store has its own objects, so the settings are loaded from
        // what was saved and not taken from memory. The identifier confirms that both stand for
        // the same record.
        auto other = LibraryTestFixture::newMainContext(m_store);
        auto fetched = other->fetch(NVLSparkleFeedSettings::fetchRequest());
        QVERIFY(fetched);
        QCOMPARE(fetched->size(), qsizetype(1));
        auto* reloaded = dynamic_cast<NVLSparkleFeedSettings*>(fetched->first());
        QVERIFY(reloaded);
        QCOMPARE(reloaded->identifier(), identifier);
        QCOMPARE(reloaded->privateDSAKeyFile(), keyFile);
        // Checked after the file was asked for above: the reloaded object holds access in its own
        // name.
        QVERIFY(m_accessCounter->owners(keyFile).contains(reloaded));
        // An invalid QVariant means no file. It clears the bookmark as well as the URL and gives
        // up the access.
        reloaded->setPrivateDSAKeyFileURL(QVariant());
        QVERIFY(reloaded->privateDSAKeyFileBookmarkData().isEmpty());
        QVERIFY(!reloaded->privateDSAKeyFileURL().isValid());
        QVERIFY(m_accessCounter->owners(keyFile).isEmpty());
    }

    void newSettingsStartAtGenerationTwo()
    {
        NVLFeed* feed = newAppcastFeed(2);
        // Inserted directly and without a feed, so its generation of 2 is the default of a new
        // object. The feed's own settings got theirs from newAppcastFeed.
        auto* inserted = m_context->insertNewObject<NVLSparkleFeedSettings>(NVLSparkleFeedSettings::entityName());
        QCOMPARE(inserted->frameworkVersion(), qint64(2));
        QVERIFY(inserted->canGenerateEdDSASignatures());
        QCOMPARE(feed->settings()->sparkleSettings()->frameworkVersion(), qint64(2));
    }
};

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestAppcast)
#include "tst_appcast.moc"
