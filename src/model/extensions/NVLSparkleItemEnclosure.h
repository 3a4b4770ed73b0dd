#pragma once

#include "model/NVLFeedValidation.h"
#include "model/feed/NVLXMLReadingWriting.h"
#include "model/generated/NVLSparkleItemEnclosureAccessors.h"

namespace nvl {
class ManagedObjectContext;
class UndoManager;
} // namespace nvl

class NVLSparkleFeedSettings;

// The appcast attributes of an enclosure: the update's versions, its signatures, the version a
// delta starts from and the operating system, as "sparkle:" attributes of the enclosure element.
class NVLSparkleItemEnclosure final : public NVLSparkleItemEnclosureAccessors,
                                      public NVLXMLReadingWriting,
                                      public NVLFeedValidation {
public:
    static inline const QString ErrorDomain = QStringLiteral("NVLSparkleItemEnclosure");
    static constexpr int DigestError = 10001;
    static constexpr int SigningError = 10002;
    static constexpr int NoPrivateKeyFileError = 10003;

    NVLSparkleItemEnclosure() = default;

    // A new object in the context read from the enclosure element. With an enclosure it is linked
    // to it before reading, so that reading can switch on the feed's view-settings flags.
    [[nodiscard]] static nvl::Result<NVLSparkleItemEnclosure*>
    sparkleItemEnclosureFromXMLElement(const nvl::XMLElement& element, nvl::ManagedObjectContext* context,
                                       NVLItemEnclosure* enclosure = nullptr);

    [[nodiscard]] nvl::Result<void> readFromXMLElement(const nvl::XMLElement& element) override;
    // Adds the attributes to the enclosure element.
    void writeToElement(nvl::XMLElement& element) override;
    void prepareForReload();

    // The appcast generation of the feed (its framework version).
    qint64 frameworkVersion() const;
    bool isDSASignatureRequired() const;
    bool isEdDSASignatureRequired() const;

    bool validate() override;

    // The base64 DSA signature of an update file: SHA-1 of the file's SHA-1, signed with the
    // feed's private DSA key file (DER). The file is read in pieces, never whole.
    [[nodiscard]] nvl::Result<QString> generateDSASignatureForFileAtURL(const QUrl& fileURL) const;
    // The base64 Ed25519 signature of an update file with the key pair in the keychain.
    [[nodiscard]] nvl::Result<QString> generateEdDSASignatureForFileAtURL(const QUrl& fileURL) const;
    // Makes and stores the signatures the feed's settings ask for; a failed one changes nothing of
    // its own (a DSA signature made before a failed Ed25519 one stays).
    [[nodiscard]] nvl::Result<void> generateSignaturesForFileAtURL(const QUrl& fileURL);
    // The two signings without the object: the inputs read from the model beforehand, so that a
    // worker thread can sign while the object stays with its context's thread.
    [[nodiscard]] static nvl::Result<QString> generateDSASignatureForFileAtURL(const QUrl& fileURL,
                                                                               const QUrl& privateKeyFile);
    [[nodiscard]] static nvl::Result<QString> generateEdDSASignatureWithKeychainForFileAtURL(const QUrl& fileURL);
    // The signatures were made for a file the enclosure no longer has: both go, as one undo step
    // with an undo manager, so that no appcast carries a signature its update clients reject.
    void clearSignatures(nvl::UndoManager* undoManager = nullptr);
    // The private DSA key file of the feed's appcast settings; empty when there is none.
    QUrl privateDSAKeyFile() const;
    // What generateSignaturesForFileAtURL would sign with, read on the context's thread so that a
    // worker can sign with the static forms above.
    struct SignaturePlan {
        bool dsa = false;
        bool edDSA = false;
        QUrl privateDSAKeyFile;
    };
    SignaturePlan signaturePlan() const;

    // Whether the item editor shows a field: the feed uses the appcast extension and shows the
    // field for its items, or the field has a validation message.
    bool showVersion() const;
    bool showShortVersionString() const;
    bool showDsaSignature() const;
    // Also needs a generation with Ed25519 signatures.
    bool showEdDSASignature() const;
    bool showDeltaFrom() const;
    bool showOperatingSystem() const;

    QVariant valueForKey(const QString& key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

private:
    NVLSparkleFeedSettings* feedAppcastSettings() const;
    bool showField(const QString& field) const;
};
