#pragma once

#include "model/NVLBookmarkedURL.h"
#include "model/NVLSecureResourceHandling.h"
#include "model/generated/NVLFileExportServerSettingsAccessors.h"
#include "model/publishing/NVLServerValidation.h"

// The local site folder into which a "File Export" server copies what it publishes, kept as a
// bookmark that resolves only on the computer where the user chose the folder.
class NVLFileExportServerSettings final : public NVLFileExportServerSettingsAccessors,
                                          public NVLSecureResourceHandling,
                                          public NVLServerValidation {
public:
    // The validation result, in place of the store's validity of the object.
    using NVLServerValidation::isValid;

    static inline const QString ErrorDomain = QStringLiteral("NVLFileExportServerSettingsErrorDomain");
    enum ErrorCode { NoSiteFolderError = 10001, PathOutsideSiteFolderError = 10002 };

    NVLFileExportServerSettings();
    ~NVLFileExportServerSettings() override;

    // A folder the user chose on this computer; none clears it.
    void setPathURL(const QVariant& value) override;
    QUrl sitePathURL() const { return pathURL().toUrl(); }

    // Where a file with this path on the server goes: a relative path below the site folder, an
    // absolute one only when it lies inside it. A path with a ".." component, or one outside the
    // site folder, is refused: server paths are typed by the user or come from imported files.
    [[nodiscard]] nvl::Result<QString> localPathForPathOnServer(const QString& pathOnServer) const;

    void stopAccessingSecureResources() override;

protected:
    QVariant decodeValueForKey(const QString& key) const override;

private:
    QVariantMap currentErrors() const override;

    NVLBookmarkedURL m_bookmarkedPathURL;
};
