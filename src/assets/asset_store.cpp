/*
 * Stores pictures in an "assets" folder without replacing a file. Base64 data, a file path and an
 * existing image link all end in `store_image_asset`, which takes the kind from the first bytes,
 * cleans the proposed name and tries candidate names. `place_file` makes each try: it writes and
 * flushes a temporary file in the same folder, then moves it with a rename that refuses to
 * overwrite, so the move itself decides whether a name is free. The test hook is shared between
 * threads and has its own lock.
 */
#include "assets/asset_store.h"

#include <cerrno>
#include <mutex>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "assets/base_folder.h"
#include "assets/image_kind.h"
#include "assets/image_reader.h"
#include "base/utf8.h"
#include "documents/image_path.h"
#include "filesystem/file_writer.h"
#include "filesystem/no_replace_rename.h"
#include "text/base64.h"

namespace kavelu::assets {

namespace {

constexpr std::size_t StemCharacters = 80;
constexpr std::size_t StemBytes = 200;
constexpr unsigned HighestNumber = 99999;
constexpr int Attempts = 100;
constexpr int TemporaryNames = 65536;

std::mutex hook_lock;
std::function<Result<void>(const std::string&, const std::string&)> store_hook;

Result<void> run_store_hook(const std::string& temporary, const std::string& target)
{
    // Copied out so that the hook runs with the lock released and may itself call `set_store_hook`
    // without a deadlock.
    std::function<Result<void>(const std::string&, const std::string&)> hook;
    {
        std::lock_guard guard(hook_lock);
        hook = store_hook;
    }
    return hook ? hook(temporary, target) : Result<void> {};
}

// One generator for each thread, so no lock is needed; two 32-bit draws fill the 64-bit seed.
std::mt19937_64& random_source()
{
    thread_local std::mt19937_64 source([] {
        std::random_device device;
        return (std::uint64_t(device()) << 32) ^ device();
    }());
    return source;
}

std::string random_text(std::string_view alphabet, std::size_t length)
{
    // Both bounds are inclusive, hence the minus one; an empty alphabet would wrap it to a huge
    // index.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += alphabet[pick(random_source())];
    return text;
}

// The length of the UTF-8 sequence a lead byte opens (the text is valid UTF-8).
std::size_t sequence_length(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

char32_t code_point(std::string_view sequence)
{
    // The cast to unsigned char comes first because a signed char would spread its sign bit. For
    // "é" (C3 A9) the result is (3 << 6) | 0x29 = 0xE9.
    auto byte = [&](std::size_t i) { return char32_t(static_cast<unsigned char>(sequence[i])); };
    switch (sequence.size()) {
    case 1: return byte(0);
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

bool dropped_from_stem(char32_t c)
{
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F))
        return true;
    return std::u32string_view(U"/\\:*?\"<>|#%").find(c) != std::u32string_view::npos;
}

// `lstat` does not follow links, so a dangling symbolic link counts as taken. Any error reads as
// free, which the no-replace move later settles.
bool is_taken(const std::filesystem::path& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

// The folder's entry is flushed too, so a stored picture survives a power cut.
void sync_folder(const std::filesystem::path& folder)
{
    // Failures are ignored: the picture already stands under its final name.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

struct Temporary {
    // Set to -1 once closed, so that cleaning up does not close it twice.
    int fd = -1;
    std::filesystem::path path;
};

// `O_EXCL` refuses a name that exists, and only that leads to another draw; other errors end the
// search. The file lies in the target's folder because a rename cannot cross file systems.
Result<Temporary> create_temporary(const std::filesystem::path& folder)
{
    constexpr std::string_view Letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int tries = 0; tries < TemporaryNames; ++tries) {
        auto path = folder / (".tmp" + random_text(Letters, 6));
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
            return Temporary { fd, path };
        if (errno != EEXIST)
            return fail(Error::io_from_errno(errno));
    }
    return fail(Error::io("too many temporary files exist"));
}

enum class Placed { Stored, NameTaken };

// Writes the bytes under a fresh temporary name and moves them to `target` unless
// something stands there; the temporary file never outlives a failure.
Result<Placed> place_file(const std::filesystem::path& folder, const std::filesystem::path& target, std::string_view bytes)
{
    auto temporary = TRY(create_temporary(folder));
    // Callers build the error from `errno` before this runs, so the close and unlink here cannot
    // overwrite it.
    auto give_up = [&](Error error) -> Result<Placed> {
        if (temporary.fd >= 0)
            ::close(temporary.fd);
        ::unlink(temporary.path.c_str());
        return fail(std::move(error));
    };
    if (auto written = filesystem::write_all(temporary.fd, bytes); !written)
        return give_up(written.error());
    // Flushed before the move, so the final name does not appear ahead of its data on disk.
    if (::fsync(temporary.fd) != 0)
        return give_up(Error::io_from_errno(errno));
    // Closing can report a late write error, so its result counts. The descriptor is marked closed
    // either way.
    int closing = ::close(temporary.fd);
    temporary.fd = -1;
    if (closing != 0)
        return give_up(Error::io_from_errno(errno));
    if (auto hooked = run_store_hook(temporary.path.string(), target.string()); !hooked)
        return give_up(hooked.error());
    int moved = filesystem::rename_no_replace(temporary.path.string(), target.string());
    // The rename answers with an error number. A taken name is no failure here: the caller may try
    // another.
    if (moved == EEXIST) {
        ::unlink(temporary.path.c_str());
        return Placed::NameTaken;
    }
    if (moved != 0)
        return give_up(Error::io_from_errno(moved));
    sync_folder(folder);
    return Placed::Stored;
}

}

Result<bool> write_new_file(const std::filesystem::path& folder, const std::filesystem::path& target, std::string_view bytes)
{
    return TRY(place_file(folder, target, bytes)) == Placed::Stored;
}

nlohmann::json write_image_asset(const ImageAsset& asset)
{
    return { { "src", asset.src }, { "name", asset.name } };
}

// "C:\pics\cat.png\" gives "cat.png" and "a/." gives "a". The ".." test applies to the final
// component only, so "../cat.png" still gives "cat.png".
std::string last_name_component(std::string_view name)
{
    if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        name.remove_prefix(2);
    std::string_view last;
    while (!name.empty()) {
        auto cut = name.find_first_of("/\\");
        auto part = name.substr(0, cut);
        if (!part.empty() && part != ".")
            last = part;
        if (cut == std::string_view::npos)
            break;
        name.remove_prefix(cut + 1);
    }
    return last == ".." ? std::string() : std::string(last);
}

// "photos/a:b?.tar.gz" gives "ab.tar": the last component, minus its last extension, minus the
// dropped characters.
std::string clean_stem(std::string_view proposed)
{
    std::string component = last_name_component(proposed);
    if (component.empty())
        return "image";
    if (!text::is_valid_utf8(component))
        component = text::utf8_lossy(component);
    std::string_view stem = component;
    // A dot in first place is not an extension's: ".png" stays whole here and ends as "png" after
    // the trim.
    if (auto dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0)
        stem = stem.substr(0, dot);

    std::string kept;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < stem.size() && characters < StemCharacters;) {
        std::size_t length = std::min(sequence_length(static_cast<unsigned char>(stem[i])), stem.size() - i);
        auto sequence = stem.substr(i, length);
        i += length;
        if (dropped_from_stem(code_point(sequence)))
            continue;
        // Tested before appending, so a character is never cut in half: 66 three-byte characters
        // make 198 bytes and the 67th stops the loop. Dropped characters count towards neither
        // limit.
        if (kept.size() + length > StemBytes)
            break;
        kept += sequence;
        ++characters;
    }
    auto first = kept.find_first_not_of(" .");
    if (first == std::string::npos)
        return "image";
    auto last = kept.find_last_not_of(" .");
    return kept.substr(first, last - first + 1);
}

Result<ImageAsset> store_image_asset(const std::filesystem::path& base, std::string_view proposed,
                                     std::string_view bytes, bool numbered)
{
    auto kind = image_kind(bytes.substr(0, SignatureBytes));
    if (!kind)
        return fail(Error::localized(LocalizedMessage("backend.imageFormats")));
    auto folder = base / "assets";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return fail(Error::io_from_errno(error.value()));

    std::string stem = clean_stem(proposed);
    // The extension follows the detected kind, whatever the proposed name ended in.
    std::string extension = "." + std::string(kind->extension);
    unsigned counter = 0;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        std::string name;
        if (numbered) {
            auto numbered_name = [&] { return stem + "-" + std::to_string(counter) + extension; };
            ++counter;
            // With "-1" and "-2" taken this settles on "-3". `counter` outlives the attempt, so if
            // another writer takes "-3" first, the next attempt goes on from "-4".
            while (counter <= HighestNumber && is_taken(folder / numbered_name()))
                ++counter;
            name = numbered_name();
        } else if (attempt == 0) {
            name = stem + extension;
        } else {
            name = stem + "-" + random_text("0123456789abcdef", 8) + extension;
        }
        // Only a taken name leads to another attempt; any other failure ends the store.
        auto placed = TRY(place_file(folder, folder / name, bytes));
        if (placed == Placed::Stored)
            return ImageAsset { "assets/" + name, name };
    }
    return fail(Error::localized(LocalizedMessage("backend.uniqueName")));
}

Result<ImageAsset> import_asset(Engine& engine, const filesystem::Document& document, const records::AssetInput& input)
{
    using Kind = records::AssetInput::Kind;
    switch (input.kind) {
    case Kind::Bytes:
    case Kind::Numbered: {
        // Measured on the encoded text, so an oversized picture is refused before it is decoded.
        if (input.base64.size() > Base64Limit)
            return fail(Error::localized(LocalizedMessage("ui.imageLimit")));
        auto bytes = text::base64_decode(input.base64);
        if (!bytes)
            return fail(Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.imageData")));
        return store_image_asset(base_folder(engine, document), input.name, *bytes, input.kind == Kind::Numbered);
    }
    case Kind::File: {
        // Paths from the page are absolute: a relative one would be read against
        // whatever folder the program happens to run in.
        if (!input.path.is_absolute())
            return fail(Error::localized(LocalizedMessage("backend.invalid").message_with_label("subject", "backend.path")));
        auto bytes = TRY(read_image_file(input.path));
        // A native path may hold bytes that are not UTF-8, so the name is repaired first.
        return store_image_asset(base_folder(engine, document), text::utf8_lossy(last_name_component(input.path.native())), bytes, false);
    }
    // Stores a copy under the new name; the file that `src` points to stays where it is.
    case Kind::Rename: {
        auto found = TRY(resolve_image_path(engine, document, input.src));
        auto bytes = TRY(read_image_file(found));
        return store_image_asset(base_folder(engine, document), input.name, bytes, false);
    }
    }
    return fail(Error::invalid("unknown asset input"));
}

void set_store_hook(std::function<Result<void>(const std::string& temporary, const std::string& target)> hook)
{
    std::lock_guard guard(hook_lock);
    store_hook = std::move(hook);
}

}
