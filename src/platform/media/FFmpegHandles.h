/*
 * Gives FFmpeg's demuxer context, option dictionary and packet an owner that frees them however a
 * scope ends. FFmpeg's freeing functions null the pointer they are given; the deleters pass their
 * own copy, which is enough because unique_ptr drops its pointer itself.
 */
#pragma once

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <memory>

namespace nvl {

struct AVFormatContextDeleter {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using AVFormatContextHandle = std::unique_ptr<AVFormatContext, AVFormatContextDeleter>;

// Frees the dictionary it holds when it goes.
class AVDictionaryHandle final {
public:
    AVDictionaryHandle() = default;
    ~AVDictionaryHandle() { av_dict_free(&m_dictionary); }
    AVDictionaryHandle(const AVDictionaryHandle&) = delete;
    AVDictionaryHandle& operator=(const AVDictionaryHandle&) = delete;

    // Copies key and value, so temporaries may be passed; a key set twice keeps the later value.
    void set(const char* key, const char* value) { av_dict_set(&m_dictionary, key, value, 0); }
    // FFmpeg may free the dictionary and put another in its place through this address; the
    // destructor then frees whatever is left.
    AVDictionary** address() { return &m_dictionary; }

private:
    AVDictionary* m_dictionary = nullptr;
};

struct AVPacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using AVPacketHandle = std::unique_ptr<AVPacket, AVPacketDeleter>;

} // namespace nvl
