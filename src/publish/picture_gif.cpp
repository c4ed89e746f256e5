// GIF through giflib, in two passes over the bytes. The first reads every record and
// checks each frame's descriptor against the pixel limit, skipping the compressed
// pixels block by block without decoding them, so a later frame past the limit is
// refused before any frame is decoded and a truncated file anywhere is refused too.
// The second decodes the first frame onto the screen. giflib keeps a copy of every
// descriptor it reads; those copies are dropped frame by frame so a file of many
// frames takes no more memory than one of a single frame.
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>

#include "publish/picture_decoders.h"

namespace kavelu::publish {

namespace {

struct GifSource {
    std::string_view bytes;
    std::size_t at = 0;
};

int gif_read_from_memory(GifFileType* gif, GifByteType* into, int wanted)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    std::size_t count = std::min<std::size_t>(std::size_t(wanted < 0 ? 0 : wanted), source->bytes.size() - source->at);
    std::memcpy(into, source->bytes.data() + source->at, count);
    source->at += count;
    return static_cast<int>(count);
}

struct GifClose {
    void operator()(GifFileType* gif) const
    {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};

using GifHandle = std::unique_ptr<GifFileType, GifClose>;

Error gif_failure(int code)
{
    const char* text = GifErrorString(code);
    return Error::invalid(std::string("the GIF picture does not decode: ") + (text ? text : "unknown error"));
}

Result<GifHandle> open_gif(GifSource& source)
{
    int code = 0;
    GifHandle gif(DGifOpen(&source, gif_read_from_memory, &code));
    if (!gif)
        return fail(gif_failure(code));
    if (gif->SWidth <= 0 || gif->SHeight <= 0)
        return fail(Error::invalid("the GIF picture has an empty screen"));
    if (!picture_size_allowed(std::uint64_t(gif->SWidth), std::uint64_t(gif->SHeight)))
        return fail(picture_pixels_refusal());
    return gif;
}

// The frame descriptor just read, checked; giflib's saved copy of it is dropped.
Result<void> check_gif_frame(GifFileType* gif)
{
    GifFreeSavedImages(gif);
    gif->ImageCount = 0;
    const GifImageDesc& frame = gif->Image;
    if (frame.Width < 0 || frame.Height < 0 || frame.Left < 0 || frame.Top < 0)
        return fail(Error::invalid("the GIF picture has a frame of a negative size"));
    if (!picture_size_allowed(std::uint64_t(frame.Width), std::uint64_t(frame.Height)))
        return fail(picture_pixels_refusal());
    return {};
}

Result<void> skip_gif_pixels(GifFileType* gif)
{
    int code_size = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR)
        return fail(gif_failure(gif->Error));
    while (block) {
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR)
            return fail(gif_failure(gif->Error));
    }
    return {};
}

// Reads an extension whole; a graphic control block sets `transparent`.
Result<void> read_gif_extension(GifFileType* gif, int& transparent)
{
    int kind = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &kind, &block) == GIF_ERROR)
        return fail(gif_failure(gif->Error));
    if (kind == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4) {
        GraphicsControlBlock control {};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
            transparent = control.TransparentColor;
    }
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return fail(gif_failure(gif->Error));
    }
    return {};
}

// Every record of the file, each frame checked and skipped.
Result<void> check_every_gif_frame(std::string_view bytes)
{
    GifSource source { bytes };
    auto gif = TRY(open_gif(source));
    bool any_frame = false;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
            return fail(gif_failure(gif->Error));
        if (record == TERMINATE_RECORD_TYPE)
            break;
        if (record == EXTENSION_RECORD_TYPE) {
            int ignored = NO_TRANSPARENT_COLOR;
            TRY(read_gif_extension(gif.get(), ignored));
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
                return fail(gif_failure(gif->Error));
            TRY(check_gif_frame(gif.get()));
            TRY(skip_gif_pixels(gif.get()));
            any_frame = true;
        }
    }
    if (!any_frame)
        return fail(Error::invalid("the GIF picture has no frame"));
    return {};
}

// The rows of a frame in the order the file stores them.
std::vector<int> gif_row_order(int height, bool interlaced)
{
    std::vector<int> rows;
    rows.reserve(std::size_t(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    constexpr std::array<int, 4> Start { 0, 4, 2, 1 };
    constexpr std::array<int, 4> Step { 8, 8, 4, 2 };
    for (std::size_t pass = 0; pass < Start.size(); ++pass) {
        for (int y = Start[pass]; y < height; y += Step[pass])
            rows.push_back(y);
    }
    return rows;
}

// The first frame drawn on a transparent screen; the parts of it outside the screen
// are left out.
Result<assets::RgbaPicture> draw_first_gif_frame(std::string_view bytes)
{
    GifSource source { bytes };
    auto gif = TRY(open_gif(source));
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
            return fail(gif_failure(gif->Error));
        if (record == TERMINATE_RECORD_TYPE)
            return fail(Error::invalid("the GIF picture has no frame"));
        if (record == EXTENSION_RECORD_TYPE)
            TRY(read_gif_extension(gif.get(), transparent));
        else if (record == IMAGE_DESC_RECORD_TYPE)
            break;
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
        return fail(gif_failure(gif->Error));
    TRY(check_gif_frame(gif.get()));
    const GifImageDesc frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours)
        return fail(Error::invalid("the GIF picture has no colour table"));

    assets::RgbaPicture picture;
    picture.width = std::uint32_t(gif->SWidth);
    picture.height = std::uint32_t(gif->SHeight);
    picture.rgba.assign(std::size_t(picture.width) * picture.height * 4, '\0');
    std::vector<GifPixelType> line(std::size_t(frame.Width));
    for (int y : gif_row_order(frame.Height, frame.Interlace)) {
        if (frame.Width > 0 && DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR)
            return fail(gif_failure(gif->Error));
        std::int64_t row = std::int64_t(frame.Top) + y;
        if (row >= gif->SHeight)
            continue;
        char* to = picture.rgba.data() + std::size_t(row) * picture.width * 4;
        for (int x = 0; x < frame.Width; ++x) {
            std::int64_t column = std::int64_t(frame.Left) + x;
            if (column >= gif->SWidth)
                break;
            int index = line[std::size_t(x)];
            if (index == transparent || index >= colours->ColorCount)
                continue;
            const GifColorType& colour = colours->Colors[index];
            char* pixel = to + std::size_t(column) * 4;
            pixel[0] = static_cast<char>(colour.Red);
            pixel[1] = static_cast<char>(colour.Green);
            pixel[2] = static_cast<char>(colour.Blue);
            pixel[3] = static_cast<char>(0xFF);
        }
    }
    return picture;
}

}

Result<assets::RgbaPicture> decode_gif_picture(std::string_view bytes)
{
    TRY(check_every_gif_frame(bytes));
    return draw_first_gif_frame(bytes);
}

}
