#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QtEndian>

// Media files made for the tests by the ffmpeg command (installed by scripts/install-deps.sh),
// and what ffprobe reads from them, the reference the readers are compared with.
namespace MediaFixtures {

inline bool haveTools()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty();
}

inline bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(QLatin1Char(' ')) << process.readAllStandardError();
        return false;
    }
    if (output) {
        *output = process.readAllStandardOutput();
    }
    return true;
}

// Five seconds of a tone (440 Hz unless told) with a title, an artist and two chapters ("Intro" at
// 0, "Main Part" at 2 s), encoded by the codec into path (its extension picks the container). With
// id3v2 false an MP3 gets no tag at all.
inline bool makeTaggedAudio(const QDir& folder, const QString& name, const QString& codec, bool id3v2 = true,
                            int frequency = 440)
{
    QFile metadata(folder.filePath(name + QStringLiteral(".ffmeta")));
    if (!metadata.open(QIODevice::WriteOnly)) {
        return false;
    }
    metadata.write(";FFMETADATA1\ntitle=Test Episode\nartist=Test Artist\n"
                   "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=Intro\n"
                   "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=5000\ntitle=Main Part\n");
    metadata.close();
    QStringList arguments = {QStringLiteral("-v"),
                             QStringLiteral("error"),
                             QStringLiteral("-y"),
                             QStringLiteral("-f"),
                             QStringLiteral("lavfi"),
                             QStringLiteral("-i"),
                             QStringLiteral("sine=frequency=%1:duration=5").arg(frequency),
                             QStringLiteral("-i"),
                             metadata.fileName(),
                             QStringLiteral("-map"),
                             QStringLiteral("0:a"),
                             QStringLiteral("-c:a"),
                             codec};
    if (id3v2) {
        arguments << QStringLiteral("-map_metadata") << QStringLiteral("1") << QStringLiteral("-map_chapters")
                  << QStringLiteral("1");
    } else {
        arguments << QStringLiteral("-map_metadata") << QStringLiteral("-1") << QStringLiteral("-map_chapters")
                  << QStringLiteral("-1") << QStringLiteral("-write_id3v2") << QStringLiteral("0")
                  << QStringLiteral("-write_xing") << QStringLiteral("0");
    }
    arguments << folder.filePath(name);
    return run(QStringLiteral("ffmpeg"), arguments);
}

// ffprobe's view of a file: format (duration, tags) and chapters.
inline QJsonObject probe(const QString& path)
{
    QByteArray output;
    if (!run(QStringLiteral("ffprobe"),
             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_chapters"),
              QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"), path},
             &output)) {
        return {};
    }
    return QJsonDocument::fromJson(output).object();
}

// An ID3v2.3 frame: identifier, size, no flags, contents.
inline QByteArray id3Frame(const char* identifier, const QByteArray& contents)
{
    QByteArray frame(identifier, 4);
    char size[4];
    qToBigEndian<quint32>(quint32(contents.size()), size);
    frame.append(size, 4).append(2, '\0').append(contents);
    return frame;
}

struct ChapterFrame {
    quint32 startMilliseconds;
    quint32 endMilliseconds;
    QByteArray title;   // empty: no title frame
    QByteArray link;    // empty: no user URL frame
    QByteArray picture; // empty: no picture frame
    QByteArray pictureType;
};

// An attached-picture frame: front cover (type 3), no description.
inline QByteArray id3PictureFrame(const QByteArray& mimeType, const QByteArray& picture, char pictureType = 3)
{
    return id3Frame("APIC", QByteArray(1, '\0') + mimeType + '\0' + pictureType + '\0' + picture);
}

// An ID3v2.3 tag with a title, an optional cover picture and the given chapter frames, for the
// front of an untagged MP3.
inline QByteArray id3ChapterTag(const QList<ChapterFrame>& chapters, const QByteArray& coverPNG = {})
{
    QByteArray frames = id3Frame("TIT2", QByteArray(1, '\0') + "Tagged Episode");
    if (!coverPNG.isEmpty()) {
        frames += id3PictureFrame("image/png", coverPNG);
    }
    int number = 0;
    for (const ChapterFrame& chapter : chapters) {
        QByteArray contents = QByteArray("chp") + QByteArray::number(number++) + '\0';
        char value[4];
        for (quint32 field : {chapter.startMilliseconds, chapter.endMilliseconds, 0xFFFFFFFFu, 0xFFFFFFFFu}) {
            qToBigEndian<quint32>(field, value);
            contents.append(value, 4);
        }
        if (!chapter.title.isEmpty()) {
            contents += id3Frame("TIT2", QByteArray(1, '\0') + chapter.title);
        }
        if (!chapter.link.isEmpty()) {
            contents += id3Frame("WXXX", QByteArray(2, '\0') + chapter.link);
        }
        if (!chapter.picture.isEmpty()) {
            contents += id3PictureFrame(chapter.pictureType, chapter.picture, '\0');
        }
        frames += id3Frame("CHAP", contents);
    }
    QByteArray tag("ID3\x03\x00\x00", 6);
    const quint32 size = quint32(frames.size());
    // The tag size is "synchsafe": seven bits per byte.
    for (int shift : {21, 14, 7, 0}) {
        tag.append(char((size >> shift) & 0x7F));
    }
    return tag + frames;
}

} // namespace MediaFixtures
