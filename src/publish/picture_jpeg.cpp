// JPEG through libjpeg-turbo. The library reports a fatal error by calling back, so
// the decode runs in one function that returns there by longjmp; everything it
// touches lives in `JpegDecode`, reached through a reference that never changes, so
// nothing with a destructor is skipped or left indeterminate by the jump.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "assets/jpeg_orientation.h"
#include "publish/clipboard_image.h"
#include "publish/picture_decoders.h"

namespace kavelu::publish {

namespace {

// Past this many scans a progressive JPEG is refused: each scan walks every
// coefficient again, so a tiny file of thousands of scans would take minutes.
constexpr int JpegScanLimit = 1000;

struct JpegFailure {
    jpeg_error_mgr manager {};
    std::jmp_buf jump {};
    char message[JMSG_LENGTH_MAX] {};
};

struct JpegDecode {
    jpeg_decompress_struct info {};
    JpegFailure failure;
    jpeg_progress_mgr progress {};
    bool created = false;
    bool too_large = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string rgba;
    std::vector<JSAMPLE> cmyk_row;
};

[[noreturn]] void jpeg_fail_with_message(j_common_ptr info)
{
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    (*info->err->format_message)(info, failure->message);
    std::longjmp(failure->jump, 1);
}

void jpeg_keep_quiet(j_common_ptr) { }

void jpeg_count_scans(j_common_ptr info)
{
    if (!info->is_decompressor)
        return;
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > JpegScanLimit) {
        auto* failure = reinterpret_cast<JpegFailure*>(info->err);
        std::snprintf(failure->message, sizeof failure->message, "the JPEG picture has more than %d scans", JpegScanLimit);
        std::longjmp(failure->jump, 1);
    }
}

// CMYK as JPEG writers store it: Adobe's files hold the inks inverted (255 is no ink).
void jpeg_cmyk_to_rgba(const JSAMPLE* from, char* to, std::uint32_t width, bool inverted)
{
    for (std::uint32_t x = 0; x < width; ++x, from += 4, to += 4) {
        unsigned c = from[0], m = from[1], y = from[2], k = from[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        to[0] = static_cast<char>(c * k / 255);
        to[1] = static_cast<char>(m * k / 255);
        to[2] = static_cast<char>(y * k / 255);
        to[3] = static_cast<char>(0xFF);
    }
}

// False when the library gave up; the message is in `state.failure`.
bool run_jpeg_decode(JpegDecode& state, std::string_view bytes)
{
    if (setjmp(state.failure.jump))
        return false;
    jpeg_create_decompress(&state.info);
    state.created = true;
    state.info.mem->max_memory_to_use = PictureDecoderMemory;
    state.progress.progress_monitor = jpeg_count_scans;
    state.info.progress = &state.progress;
    jpeg_mem_src(&state.info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&state.info, TRUE);
    state.width = state.info.image_width;
    state.height = state.info.image_height;
    if (!picture_size_allowed(state.width, state.height)) {
        state.too_large = true;
        return true;
    }
    bool cmyk = state.info.jpeg_color_space == JCS_CMYK || state.info.jpeg_color_space == JCS_YCCK;
    state.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&state.info);
    if (state.info.output_width != state.width || state.info.output_height != state.height)
        return true;
    std::size_t stride = std::size_t(state.width) * 4;
    state.rgba.assign(stride * state.height, '\0');
    if (cmyk)
        state.cmyk_row.resize(stride);
    while (state.info.output_scanline < state.info.output_height) {
        char* row = state.rgba.data() + std::size_t(state.info.output_scanline) * stride;
        JSAMPROW target = cmyk ? state.cmyk_row.data() : reinterpret_cast<JSAMPROW>(row);
        if (jpeg_read_scanlines(&state.info, &target, 1) != 1)
            break;
        if (cmyk)
            jpeg_cmyk_to_rgba(state.cmyk_row.data(), row, state.width, state.info.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&state.info);
    return true;
}

}

Result<assets::RgbaPicture> decode_jpeg_picture(std::string_view bytes)
{
    auto state = std::make_unique<JpegDecode>();
    state->info.err = jpeg_std_error(&state->failure.manager);
    state->failure.manager.error_exit = jpeg_fail_with_message;
    state->failure.manager.output_message = jpeg_keep_quiet;
    bool finished = run_jpeg_decode(*state, bytes);
    if (state->created)
        jpeg_destroy_decompress(&state->info);
    if (!finished)
        return fail(Error::invalid(state->failure.message));
    if (state->too_large)
        return fail(picture_pixels_refusal());
    if (state->rgba.size() != std::size_t(state->width) * state->height * 4)
        return fail(Error::invalid("the JPEG picture does not decode to its own size"));
    // Turned as its EXIF orientation says, as a browser shows it.
    return assets::orient_picture(assets::RgbaPicture { state->width, state->height, std::move(state->rgba) },
                                  assets::jpeg_orientation(bytes));
}

}
