#pragma once

#include <QString>

#include <functional>

// The about panel: what it says (name, version, build, copyright) is decided here; the window is the
// application's, handed in as the presenter that showWindow calls.
class CVNAboutPanel final {
public:
    struct Contents {
        QString applicationName;
        // "Version 5.0.0 (5.0.0)".
        QString versionLine;
        QString copyright;
        QString systemLine;
    };
    using Presenter = std::function<void(const Contents& contents)>;

    explicit CVNAboutPanel(Presenter presenter) : m_presenter(std::move(presenter)) {}

    // Shows the panel (brings it forward when it is open already).
    void showWindow();

    static Contents contents(const QString& applicationName, const QString& shortVersion, const QString& buildNumber,
                             const QString& systemVersion);
    // The contents for this process.
    static Contents currentContents();

private:
    Presenter m_presenter;
};
