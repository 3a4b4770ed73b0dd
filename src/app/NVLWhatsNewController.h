#pragma once

#include "appcore/WhatsNewGate.h"

#include <QDialog>

class QTextBrowser;

// The what's-new window: one per run, its page (for everyone, or for upgraders) chosen when it is
// first made; showing it marks the information as seen. Escape closes it.
class NVLWhatsNewController final : public QDialog {
    Q_OBJECT

public:
    // The run's window, made on first use with the gate's variant at that moment.
    static NVLWhatsNewController& sharedController(WhatsNewGate& gate);

    NVLWhatsNewController(WhatsNewGate::Variant variant, QWidget* parent = nullptr);

    WhatsNewGate::Variant variant() const { return m_variant; }
    // Shows and centres the window, then marks the information as seen.
    void showWindow(WhatsNewGate& gate);

private:
    WhatsNewGate::Variant m_variant;
    QTextBrowser* m_text;
};
