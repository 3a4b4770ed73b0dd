#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;

// Shows a local file's path as its components (the folders from the home folder or the root down
// to the file, each with its icon); clicking a component shows that folder or file in the file
// manager, selected in its own folder. Keyboard: each component is a button in the tab order.
// Shows a placeholder while no file is set.
class NVLPathControl final : public QWidget {
    Q_OBJECT

public:
    using Reveal = std::function<void(const QUrl&)>;

    explicit NVLPathControl(QWidget* parent = nullptr);

    QUrl url() const { return m_url; }
    void setURL(const QUrl& url);
    void setPlaceholderText(const QString& text);
    // What a click does with the component's URL; by default the desktop's file manager shows it
    // (the folder opens when no file manager answers).
    void setRevealHandler(Reveal reveal) { m_reveal = std::move(reveal); }
    // The URLs of the components shown, from the top folder down to the file.
    QList<QUrl> componentURLs() const { return m_components; }

    // The components of a local file's path: below the home folder when it lies there (the home
    // folder first), else from the root.
    static QList<QUrl> componentsOfPath(const QString& path, const QString& homePath);

Q_SIGNALS:
    void componentActivated(const QUrl& url);

private:
    void rebuild();

    QUrl m_url;
    QString m_placeholder;
    QList<QUrl> m_components;
    QHBoxLayout* m_layout;
    Reveal m_reveal;
};
