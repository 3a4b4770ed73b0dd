#pragma once

#include "platform/plist/ArchivedObject.h"
#include "text/SecureUnarchiveFromDataTransformer.h"

// Table sort orders kept in user defaults as archived data. The forward value is what the archive holds;
// sort descriptors in it are ArchivedObjects of the class "NSSortDescriptor" with "NSKey" (string),
// "NSAscending" (bool) and "NSSelector" (string). Only descriptors over the known keys are accepted: an
// archive naming any other key gives nil, so a key from outside never reaches a fetch.
class NVLSecureUnarchiveSortDescriptorsFromDataTransformer final : public nvl::SecureUnarchiveFromDataTransformer {
public:
    explicit NVLSecureUnarchiveSortDescriptorsFromDataTransformer(QSet<QString> knownKeys);

    const QSet<QString>& knownKeys() const { return m_knownKeys; }

    QSet<QString> allowedTopLevelClasses() const override;

    // Decodes, then checks every sort descriptor: a string key among the known keys, a boolean order and
    // a string selector. Fails with NSCocoaErrorDomain 4864.
    [[nodiscard]] nvl::Result<QVariant> unarchivedSortDescriptors(const QByteArray& data) const;

    // A sort descriptor as the platform archives it.
    static nvl::ArchivedObject sortDescriptor(const QString& key, bool ascending,
                                              const QString& selector = QStringLiteral("compare:"));

    QVariant transformedValue(const QVariant& value) const override;

private:
    [[nodiscard]] nvl::Result<nvl::ArchivedObject> checkedSortDescriptor(const nvl::ArchivedObject& object) const;

    QSet<QString> m_knownKeys;
};
