#pragma once

#include "platform/system/Trash.h"

#include <QList>
#include <QPair>

namespace nvl {

// A Trash that is a folder of the test's: files moved there keep their names (numbered when one
// is there already), and the trash remembers where each came from.
class FakeTrash final : public Trash {
public:
    explicit FakeTrash(QString folder);

    [[nodiscard]] Result<QString> moveToTrash(const QString& path) override;
    bool isInTrash(const QUrl& url) const override;

    // Each file moved, in order: where it was and where it is now.
    const QList<QPair<QString, QString>>& trashedFiles() const { return m_trashedFiles; }

private:
    QString m_folder;
    QList<QPair<QString, QString>> m_trashedFiles;
};

} // namespace nvl
