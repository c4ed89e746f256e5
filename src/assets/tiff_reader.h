/*
 * Lets libtiff read a picture from memory by giving it callbacks in place of a file. The object
 * passes its own address to libtiff as the handle, and the callbacks use it to reach the bytes,
 * the read position and the first error text. The bytes are only viewed, so they must outlive the
 * reader. When opening fails get() is null and failure() gives the reason.
 */
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <tiffio.h>

namespace kavelu::assets {

// libtiff over bytes in memory, its messages kept instead of printed.
class TiffReader {
public:
    explicit TiffReader(std::string_view bytes) : m_bytes(bytes)
    {
        std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
        if (!options)
            return;
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &TiffReader::keep_error, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &TiffReader::ignore, this);
        // A picture within the pixel limit needs far less for any one buffer.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(256) << 20);
        // The `m` in the mode turns off memory mapping in libtiff, so the data comes through read
        // and seek.
        m_tiff = TIFFClientOpenExt("picture", "rm", this, &TiffReader::read, &TiffReader::write, &TiffReader::seek,
                                   &TiffReader::close, &TiffReader::size, &TiffReader::map, &TiffReader::unmap,
                                   options.get());
    }
    ~TiffReader()
    {
        if (m_tiff)
            TIFFClose(m_tiff);
    }
    // libtiff keeps `this`, so a copy would share a handle bound to the first object and close it
    // twice.
    TiffReader(const TiffReader&) = delete;
    TiffReader& operator=(const TiffReader&) = delete;

    TIFF* get() const { return m_tiff; }
    std::string failure(const char* otherwise) const { return m_error.empty() ? otherwise : "TIFF: " + m_error; }

private:
    // Keeps only the first message, cut to 255 characters, as later ones tend to follow from it.
    // Returning 1 marks it as handled, so the global handler does not print it.
    static int keep_error(TIFF*, void* self, const char*, const char* format, va_list arguments)
    {
        auto* reader = static_cast<TiffReader*>(self);
        if (reader->m_error.empty()) {
            char text[256];
            std::vsnprintf(text, sizeof text, format, arguments);
            reader->m_error = text;
        }
        return 1;
    }
    static int ignore(TIFF*, void*, const char*, const char*, va_list) { return 1; }
    static tmsize_t read(thandle_t self, void* buffer, tmsize_t count)
    {
        auto* reader = static_cast<TiffReader*>(self);
        // seek may leave the position beyond the end, so this test must precede the subtraction
        // below. With 10 bytes, position 8 and count 4, two bytes are copied.
        if (count < 0 || reader->m_at >= reader->m_bytes.size())
            return 0;
        std::size_t n = std::min<std::size_t>(std::size_t(count), reader->m_bytes.size() - reader->m_at);
        std::memcpy(buffer, reader->m_bytes.data() + reader->m_at, n);
        reader->m_at += n;
        return tmsize_t(n);
    }
    static tmsize_t write(thandle_t, void*, tmsize_t) { return 0; }
    static toff_t seek(thandle_t self, toff_t offset, int whence)
    {
        auto* reader = static_cast<TiffReader*>(self);
        std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? reader->m_at : reader->m_bytes.size();
        std::uint64_t to = base + offset;
        // The sum is unsigned, so a result below `base` means it wrapped round.
        if (to < base)
            return toff_t(-1);
        reader->m_at = to;
        return to;
    }
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t self) { return static_cast<TiffReader*>(self)->m_bytes.size(); }
    static int map(thandle_t self, void** base, toff_t* size)
    {
        auto* reader = static_cast<TiffReader*>(self);
        *base = const_cast<char*>(reader->m_bytes.data());
        *size = reader->m_bytes.size();
        return 1;
    }
    static void unmap(thandle_t, void*, toff_t) { }

    std::string_view m_bytes;
    std::uint64_t m_at = 0;
    TIFF* m_tiff = nullptr;
    std::string m_error;
};

}
