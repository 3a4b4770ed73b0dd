#pragma once

#include "platform/media/MediaMetadata.h"

#include <QString>

namespace nvl::ID3ChapterReader {

// The chapters of an MP3 file's ID3v2 tag ("CHAP" frames): start, title, the link of a user URL
// frame, and the picture of an attached-picture frame. Empty when the file has none or cannot be
// read.
QList<MediaChapter> chaptersOfFile(const QString& path);

} // namespace nvl::ID3ChapterReader
