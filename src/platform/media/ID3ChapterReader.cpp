/*
 * Collects the chapters of an MP3's ID3v2 tag through TagLib and hands them back sorted by start.
 * Each chapter frame carries frames of its own, from which title, link and picture are taken.
 * Everything is copied into Qt types, because the frames belong to the TagLib file object and go
 * with it.
 */
#include "platform/media/ID3ChapterReader.h"

#include <QFile>

#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/urllinkframe.h>

#include <algorithm>

namespace nvl::ID3ChapterReader {

namespace {

QString fromTagLib(const TagLib::String& text)
{
    return QString::fromStdString(text.to8Bit(true));
}

MediaChapter chapterOfFrame(const TagLib::ID3v2::ChapterFrame& frame)
{
    MediaChapter chapter;
    // TagLib gives whole milliseconds; dividing by 1000.0 keeps the fraction, so 1500 becomes 1.5
    // seconds.
    chapter.startTime = frame.startTime() / 1000.0;
    // Where a kind of frame occurs more than once, the last one wins.
    for (const TagLib::ID3v2::Frame* embedded : frame.embeddedFrameList()) {
        // The identifier is checked too, since other text frames, such as a subtitle, have the
        // same class.
        if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(embedded);
            text && embedded->frameID() == "TIT2") {
            chapter.title = fromTagLib(text->toString());
        } else if (const auto* link = dynamic_cast<const TagLib::ID3v2::UserUrlLinkFrame*>(embedded)) {
            chapter.link = fromTagLib(link->url());
        } else if (const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(embedded)) {
            const TagLib::ByteVector bytes = picture->picture();
            chapter.picture.data = QByteArray(bytes.data(), qsizetype(bytes.size()));
            chapter.picture.type = fromTagLib(picture->mimeType());
        }
    }
    return chapter;
}

} // namespace

QList<MediaChapter> chaptersOfFile(const QString& path)
{
    // The false skips the audio properties, which are not needed here.
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    if (!file.isValid() || !file.hasID3v2Tag()) {
        return {};
    }
    QList<MediaChapter> chapters;
    for (const TagLib::ID3v2::Frame* frame : file.ID3v2Tag()->frameList("CHAP")) {
        // Passes over a frame that TagLib did not parse into a ChapterFrame.
        if (const auto* chapterFrame = dynamic_cast<const TagLib::ID3v2::ChapterFrame*>(frame)) {
            chapters.append(chapterOfFrame(*chapterFrame));
        }
    }
    // Tag order need not be time order; chapters with equal starts keep their order in the tag.
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const MediaChapter& a, const MediaChapter& b) { return a.startTime < b.startTime; });
    return chapters;
}

} // namespace nvl::ID3ChapterReader
