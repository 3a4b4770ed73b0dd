#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QStringList>
#include <QUrl>
#include <QtDebug>

// What the podcast screens' tests share: the ImageMagick tools and the alerts on screen.
namespace PodcastTestSupport {

// Runs a tool (convert, identify, mkfifo); its standard output, or "<failed>".
inline QString run(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning().noquote() << tool << arguments << process.readAllStandardError();
        return QStringLiteral("<failed>");
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline QMessageBox* visibleAlert(const QString& name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->objectName() == name && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

inline QStringList buttonTitles(const QMessageBox* box)
{
    QStringList titles;
    for (QAbstractButton* button : box->buttons()) {
        titles.append(button->text().remove(QLatin1Char('&')));
    }
    return titles;
}

// Clicks the button of that title; false when the alert has none.
inline bool click(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text().remove(QLatin1Char('&')) == title) {
            button->click();
            return true;
        }
    }
    return false;
}

// A drag of the files over the widget and, when it is taken, the drop; whether it was taken.
inline bool dropFiles(QWidget* widget, const QStringList& paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
    }
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
    return true;
}

} // namespace PodcastTestSupport
