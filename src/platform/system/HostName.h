#pragma once

#include <QObject>
#include <QString>

namespace nvl {

// The name of this computer as the user knows it, and word when it may have changed.
class HostName : public QObject {
    Q_OBJECT

public:
    virtual QString localizedName() const = 0;

Q_SIGNALS:
    // The name may be another now; read it again.
    void hostNameMightHaveChanged();

protected:
    explicit HostName(QObject* parent = nullptr) : QObject(parent) {}
};

} // namespace nvl
