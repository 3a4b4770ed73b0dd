#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QUrl>

namespace nvl {

// The user's Trash: where files go that a person may still want back.
class Trash {
public:
    virtual ~Trash() = default;

    // Moves the file or folder at the path into the Trash; the path it has there.
    [[nodiscard]] virtual Result<QString> moveToTrash(const QString& path) = 0;
    // True when the URL names a trash folder or anything inside one.
    virtual bool isInTrash(const QUrl& url) const = 0;

protected:
    // The error of a file that could not be moved to the Trash.
    static Error moveError(const QString& path, int code = CocoaError::FileWriteUnknown)
    {
        return Error(ErrorDomain::Cocoa, code,
                     QStringLiteral("“%1” couldn’t be moved to the Trash.").arg(path.section(u'/', -1)),
                     {{ErrorKey::FilePath, path}});
    }
};

} // namespace nvl
