#pragma once

#include "previewcore/NVLPodcastPreviewChapter.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QtDebug>

// Media for the podcast page's tests, made in the test: ffmpeg encodes tones and a test picture,
// mutagen writes ID3 chapter frames (write_chapters.py) and reports what it reads back.
namespace PodcastTestMedia {

// Five seconds of a 440 Hz tone.
inline QStringList sineInput()
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:duration=5")};
}

// The file the arguments make in the folder; empty (with a warning) when ffmpeg fails.
inline QString make(const QTemporaryDir& folder, const QString& name, const QStringList& arguments)
{
    const QString path = folder.filePath(name);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")} + arguments +
                     QStringList{path});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        qWarning() << "ffmpeg failed:" << ffmpeg.readAllStandardError();
        return {};
    }
    return path;
}

inline QImage solidImage(const QColor& color)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// An MP3 with three chapters: "Opening" at 0 with a link and a red picture, "Middle" at 1.5 s
// with a blue one, "Closing" at 3 s. What mutagen reads back (start, title, link, picture as
// hex), in order of start; empty when a tool failed.
inline QJsonArray makeChapteredMP3(const QTemporaryDir& folder, const QString& name)
{
    const QString path =
        make(folder, name, sineInput() + QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame")});
    const QString red = folder.filePath(QStringLiteral("red.png"));
    const QString blue = folder.filePath(QStringLiteral("blue.png"));
    if (path.isEmpty() || !solidImage(Qt::red).save(red) || !solidImage(Qt::blue).save(blue)) {
        return {};
    }
    QProcess mutagen;
    mutagen.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(NIVOLO_SOURCE_DIR "/tests/preview/podcast/write_chapters.py"), path, red, blue});
    if (!mutagen.waitForFinished(60000) || mutagen.exitCode() != 0) {
        qWarning() << "mutagen failed:" << mutagen.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(mutagen.readAllStandardOutput()).array();
}

// The chapters equal what mutagen read back: titles and starts, and with details their links and
// pictures (the media layer reads those of local files only).
inline void compareChapters(const QList<NVLPodcastPreviewChapter>& chapters, const QJsonArray& written,
                            bool withDetails)
{
    QCOMPARE(chapters.size(), written.size());
    for (qsizetype index = 0; index < chapters.size(); ++index) {
        const NVLPodcastPreviewChapter& chapter = chapters.at(index);
        const QJsonObject frame = written.at(index).toObject();
        QCOMPARE(chapter.title, frame.value(QStringLiteral("title")).toString());
        QCOMPARE(chapter.timeRange.start, frame.value(QStringLiteral("start")).toDouble());
        if (!withDetails) {
            continue;
        }
        QCOMPARE(chapter.link.toString(), frame.value(QStringLiteral("link")).toString());
        const QByteArray picture = QByteArray::fromHex(frame.value(QStringLiteral("picture")).toString().toLatin1());
        QCOMPARE(chapter.image.isNull(), picture.isEmpty());
        if (!picture.isEmpty()) {
            QCOMPARE(chapter.image, QImage::fromData(picture));
        }
    }
}

} // namespace PodcastTestMedia
