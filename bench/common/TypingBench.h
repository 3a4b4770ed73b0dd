#pragma once

// Typing as the editors' benchmarks measure it: one key event (press and release) per character,
// each sent from a timer in the event loop and timed with everything it sets off.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace TypingBench {

// Milliseconds spent on the GUI thread by `length` characters of `typed` (repeated), one every
// `interval` milliseconds, sent to the widget.
inline double typingTime(QWidget& widget, const QString& typed, int length, int interval)
{
    double spent = 0;
    int count = 0;
    QTimer timer;
    timer.setInterval(interval);
    QEventLoop loop;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const QChar character = typed.at(count % typed.size());
        QElapsedTimer clock;
        clock.start();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(&widget, &release);
        QCoreApplication::processEvents();
        spent += double(clock.nsecsElapsed()) / 1e6;
        if (++count == length) {
            timer.stop();
            loop.quit();
        }
    });
    timer.start();
    loop.exec();
    return spent;
}

} // namespace TypingBench
