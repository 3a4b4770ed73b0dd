#pragma once

#include "app/CVNAboutWindow.h"
#include "app/NVLPublishLogController.h"
#include "widgets/CommandTarget.h"

#include <QObject>
#include <QPointer>

// The application's own commands, the last target of every window's command chain: the publish
// log's window and the about panel.
class NVLAppCommands final : public QObject, public CommandTarget {
    Q_OBJECT

public:
    static inline const QString ShowPublishLog = QStringLiteral("showPublishLog");
    static inline const QString ShowAboutPanel = QStringLiteral("orderFrontStandardAboutPanel");

    // With no log the Publish Log command stays disabled; without an about panel the command shows
    // this object's own about window.
    explicit NVLAppCommands(NVLPublishLog* log, CVNAboutPanel* aboutPanel = nullptr, QObject* parent = nullptr);
    ~NVLAppCommands() override;

    NVLPublishLogController* publishLogController() const { return m_publishLogController; }
    CVNAboutWindow* aboutWindow();

    std::optional<bool> validateCommand(const CommandID& command) const override;
    void performCommand(const CommandID& command) override;

private:
    QPointer<NVLPublishLogController> m_publishLogController;
    QPointer<CVNAboutWindow> m_aboutWindow;
    CVNAboutPanel m_ownAboutPanel;
    CVNAboutPanel* m_aboutPanel;
};
