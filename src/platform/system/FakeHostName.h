/*
 * Stands in for the computer's name in tests: the name is kept in memory, and setting it emits the
 * change signal each time, even when the name is equal.
 */
#pragma once

#include "platform/system/HostName.h"

namespace nvl {

// A computer name a test chooses and changes.
class FakeHostName final : public HostName {
public:
    explicit FakeHostName(QString name = QStringLiteral("Test Host"), QObject* parent = nullptr)
        : HostName(parent), m_name(std::move(name))
    {
    }

    QString localizedName() const override { return m_name; }

    void setLocalizedName(const QString& name)
    {
        m_name = name;
        Q_EMIT hostNameMightHaveChanged();
    }

private:
    QString m_name;
};

} // namespace nvl
