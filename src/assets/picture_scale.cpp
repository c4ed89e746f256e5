/*
 * Shrinks pictures by area averaging, never enlarging them. spans splits each side into weighted
 * source ranges once; shrink_to_width multiplies column and row shares into a weight per source
 * pixel. png_within_width wraps this between the PNG decoder and encoder.
 */
#include "assets/picture_scale.h"

#include <algorithm>
#include <array>
#include <vector>

#include "assets/png_writer.h"

namespace kavelu::assets {

namespace {

// The source pixels one target pixel covers along one side: the first of them, and
// the share of each in order (the first and last may be covered in part).
struct Span {
    std::uint32_t first = 0;
    std::vector<double> shares;
};

// Five source pixels into two targets give a scale of 2.5: target 0 gets first 0 and shares 1, 1,
// 0.5; target 1 gets first 2 and shares 0.5, 1, 1.
std::vector<Span> spans(std::uint32_t source, std::uint32_t target)
{
    std::vector<Span> out(target);
    double scale = double(source) / target;
    for (std::uint32_t i = 0; i < target; ++i) {
        double from = i * scale;
        double to = std::min<double>(source, (i + 1) * scale);
        auto first = static_cast<std::uint32_t>(from);
        out[i].first = first;
        for (std::uint32_t s = first; s < source && s < to; ++s)
            out[i].shares.push_back(std::min<double>(to, s + 1) - std::max<double>(from, s));
    }
    return out;
}

}

RgbaPicture shrink_to_width(const RgbaPicture& picture, std::uint32_t width)
{
    if (width == 0 || picture.width <= width || picture.height == 0)
        return picture;
    // Rounds to the nearest row and keeps at least one: 3000 × 5 at width 100 gives (500 + 1500) /
    // 3000 = 0, raised to 1.
    auto height = static_cast<std::uint32_t>(
        std::max<std::uint64_t>(1, (std::uint64_t(picture.height) * width + picture.width / 2) / picture.width));
    auto columns = spans(picture.width, width);
    auto rows = spans(picture.height, height);
    RgbaPicture out { width, height, std::string(std::size_t(width) * height * 4, '\0') };
    const auto* in = reinterpret_cast<const unsigned char*>(picture.rgba.data());
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::array<double, 4> sum {};
            double area = 0;
            for (std::size_t r = 0; r < rows[y].shares.size(); ++r) {
                const unsigned char* line = in + (std::size_t(rows[y].first + r) * picture.width) * 4;
                for (std::size_t c = 0; c < columns[x].shares.size(); ++c) {
                    const unsigned char* pixel = line + std::size_t(columns[x].first + c) * 4;
                    double weight = rows[y].shares[r] * columns[x].shares[c];
                    // An opaque red and a fully transparent green pixel with equal shares average
                    // to pure red at alpha 128, since the green enters with weight 0.
                    double alpha = pixel[3] * weight;
                    sum[0] += pixel[0] * alpha;
                    sum[1] += pixel[1] * alpha;
                    sum[2] += pixel[2] * alpha;
                    sum[3] += alpha;
                    area += weight;
                }
            }
            auto byte = [](double value) { return static_cast<char>(static_cast<unsigned char>(std::clamp(value + 0.5, 0.0, 255.0))); };
            char* target = out.rgba.data() + (std::size_t(y) * width + x) * 4;
            // With no opacity at all there is nothing to divide by, so the colour becomes 0.
            for (int channel = 0; channel < 3; ++channel)
                target[channel] = sum[3] > 0 ? byte(sum[channel] / sum[3]) : 0;
            target[3] = area > 0 ? byte(sum[3] / area) : 0;
        }
    }
    return out;
}

Result<std::string> png_within_width(std::string_view png, std::uint32_t width)
{
    auto picture = TRY(decode_png_rgba(png));
    // Repeats the test in shrink_to_width so that a PNG that fits keeps its own bytes instead of
    // being encoded again; width 0 means no shrinking.
    if (width == 0 || picture.width <= width)
        return std::string(png);
    auto shrunk = shrink_to_width(picture, width);
    return encode_rgba_png(shrunk.width, shrunk.height, shrunk.rgba, RowFilter::Adaptive);
}

}
