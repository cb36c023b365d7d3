// Build tool: compiles build-time data into the program as constant data.
//
//   embed_data scripts --out FILE.cpp --function ns::name [--include HEADER] SCRIPT...
//       the scripts' texts, in the given order: std::span<const std::string_view> name()
//   embed_data ico --out FILE.cpp --function ns::name --size N [--include HEADER] ICON.ico
//       the N-pixel image of a Windows icon as RGBA rows from the top: host::IconImage name()
#include <charconv>
#include <iostream>
#include <optional>
#include <sstream>

#include "source_writer.hpp"
#include "tool_args.hpp"

namespace {

struct Options {
    std::string mode, out, function;
    std::optional<std::string> include;
    unsigned size = 0;
    std::vector<std::string> inputs;
};

// Reads two bytes at `at` as a little-endian number: bytes 0x34, 0x12 give 0x1234. The caller must
// make sure `at + 1` lies inside `b`.
std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}
// Joins two little-endian halves: bytes 01 00 02 00 give 0x00020001. It reads four bytes from
// `at`.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return le16(b, at) | (le16(b, at + 2) << 16);
}

// The pixels of one image of an icon file. Only the uncompressed 32-bit form is read: that is
// how the icon script stores every image but the largest, which is PNG.
host::Result<std::vector<std::uint8_t>> ico_rgba(std::span<const std::uint8_t> ico, unsigned size) {
    // The six-byte icon header holds a reserved zero, then type 1 for icons, then the entry count
    // at offset 4.
    if (ico.size() < 6 || le16(ico, 0) != 0 || le16(ico, 2) != 1)
        return host::host_error(host::ErrorKind::InvalidInput, "not an icon file");
    const std::uint32_t count = le16(ico, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Directory entries are 16 bytes each and follow the header, so entry 2 starts at byte 6 +
        // 32 = 38.
        const std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
        if (entry + 16 > ico.size())
            return host::host_error(host::ErrorKind::InvalidInput, "icon directory is cut short");
        // One byte can hold at most 255, so a width or height byte of 0 stands for 256 pixels.
        const unsigned width = ico[entry] == 0 ? 256 : ico[entry];
        const unsigned height = ico[entry + 1] == 0 ? 256 : ico[entry + 1];
        // Only an entry whose width and height both equal `size` is read. Entries of other sizes
        // are skipped, and if none matches, the loop ends in the error after it.
        if (width != size || height != size)
            continue;
        const std::size_t length = le32(ico, entry + 8), offset = le32(ico, entry + 12);
        // `offset` is checked first so that `ico.size() - offset` cannot wrap below zero. The
        // 40-byte minimum leaves room for every header field read below.
        if (offset > ico.size() || length > ico.size() - offset || length < 40)
            return host::host_error(host::ErrorKind::InvalidInput,
                                    "icon image lies outside the file");
        const auto image = ico.subspan(offset, length);
        // Only the first byte is compared, against the first byte of the PNG signature.
        if (image[0] == 0x89)
            return host::host_error(
                host::ErrorKind::InvalidInput,
                "the " + std::to_string(size) + "-pixel image is PNG, not a bitmap");
        const std::uint32_t header = le32(image, 0), bits = le16(image, 14),
                            compression = le32(image, 16);
        // In an icon bitmap, the header's height counts the colour rows and the AND-mask rows
        // together, so a 32-pixel image records height 64.
        if (le32(image, 4) != size || le32(image, 8) != 2 * size)
            return host::host_error(host::ErrorKind::InvalidInput,
                                    "bitmap size differs from its entry");
        if (bits != 32 || compression != 0)
            return host::host_error(host::ErrorKind::InvalidInput,
                                    "the bitmap is not 32-bit uncompressed");
        const std::size_t row = 4 * static_cast<std::size_t>(size);
        // The pixels start right after the header, at `header` bytes. The AND mask that follows
        // them is never read. For size 32, that needs header + 4096 bytes.
        if (header + row * size > image.size())
            return host::host_error(host::ErrorKind::InvalidInput, "bitmap pixels are cut short");
        std::vector<std::uint8_t> rgba(row * size);
        for (std::size_t y = 0; y < size; ++y) {
            // Bitmap rows run from the bottom, in blue, green, red, alpha order.
            const auto src = image.subspan(header + row * (size - 1 - y), row);
            for (std::size_t x = 0; x < size; ++x) {
                std::uint8_t* px = &rgba[row * y + 4 * x];
                // The blue and red bytes swap places to turn BGRA into RGBA. Green and alpha keep
                // their places.
                px[0] = src[4 * x + 2];
                px[1] = src[4 * x + 1];
                px[2] = src[4 * x + 0];
                px[3] = src[4 * x + 3];
            }
        }
        return rgba;
    }
    return host::host_error(host::ErrorKind::InvalidInput,
                            "the icon has no " + std::to_string(size) + "-pixel image");
}

// Adds the optional `--include` header, quoted, after the fixed includes the caller passes in.
std::vector<std::string> includes_for(const Options& o, std::vector<std::string> base) {
    if (o.include)
        base.push_back("\"" + *o.include + "\"");
    return base;
}

host::Result<std::string> emit_scripts(const Options& o) {
    const auto fn = tools::split_qualified(o.function);
    std::ostringstream out;
    tools::write_preamble(out, "embed_data", includes_for(o, {"<span>", "<string_view>"}));
    out << "namespace {\n\n";
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < o.inputs.size(); ++i) {
        const std::vector<std::uint8_t> bytes = HOST_TRY(tools::read_file_bytes(o.inputs[i]));
        // The comment names only the part after the last '/'. With no '/', find_last_of returns
        // npos, npos + 1 wraps to 0, and the whole path is kept.
        out << "// " << o.inputs[i].substr(o.inputs[i].find_last_of('/') + 1) << "\n";
        // Each array is named after the script's position on the command line. Because the array
        // always holds at least one element, its true length comes from `sizes`.
        tools::write_byte_array(out, "char", "SCRIPT_" + std::to_string(i), bytes);
        sizes.push_back(bytes.size());
    }
    out << "\nconstexpr std::string_view SCRIPTS[] = {\n";
    // Each string_view gets an explicit length, so an empty script gives a view of length 0, and
    // bytes past the end are never read.
    for (std::size_t i = 0; i < sizes.size(); ++i)
        out << "    {SCRIPT_" << i << ", " << sizes[i] << "},\n";
    out << "};\n\n}  // namespace\n\n";
    tools::open_namespace(out, fn);
    out << "std::span<const std::string_view> " << fn.name << "() { return SCRIPTS; }\n";
    tools::close_namespace(out, fn);
    return out.str();
}

host::Result<std::string> emit_icon(const Options& o) {
    // A size of 0 means `--size` was either left out or given as 0, and both cases are refused.
    if (o.inputs.size() != 1 || o.size == 0)
        return host::host_error(host::ErrorKind::InvalidArgument,
                                "ico mode takes --size N and one icon file");
    const std::vector<std::uint8_t> ico = HOST_TRY(tools::read_file_bytes(o.inputs[0]));
    auto rgba = ico_rgba(ico, o.size);
    if (!rgba)
        return host::host_error(rgba.error().kind, o.inputs[0] + ": " + rgba.error().message);
    const auto fn = tools::split_qualified(o.function);
    std::ostringstream out;
    tools::write_preamble(out, "embed_data",
                          includes_for(o, {"<cstdint>", "\"host/context.hpp\""}));
    out << "namespace {\n\n";
    tools::write_byte_array(out, "std::uint8_t", "PIXELS", *rgba);
    out << "\n}  // namespace\n\n";
    tools::open_namespace(out, fn);
    // The image is emitted as width, height and a span of PIXELS over the RGBA bytes. For `--size
    // 32`, that span covers 32 × 32 × 4 = 4096 bytes.
    out << "host::IconImage " << fn.name << "() { return {" << o.size << ", " << o.size
        << ", {PIXELS, " << rgba->size() << "}}; }\n";
    tools::close_namespace(out, fn);
    return out.str();
}

int fail(const std::string& message) {
    std::cerr << "embed_data: " << message << "\n";
    return 1;
}
int fail(const host::Error& error) {
    return fail(error.message);
}

}  // namespace

int main(int argc, char** argv) {
    // The mode is the first argument, so option parsing starts at argv + 2.
    if (argc < 2)
        return fail("usage: embed_data scripts|ico --out FILE --function ns::name ...");
    auto args = tools::ToolArgs::parse({argv + 2, argv + argc},
                                       {"--out", "--function", "--include", "--size"}, true);
    if (!args)
        return fail(args.error());
    // The designated initializers follow the declaration order of Options. `size` is left out
    // here, keeps its default of 0, and is filled in below.
    Options o{.mode = argv[1],
              .out = args->value("--out").value_or(""),
              .function = args->value("--function").value_or(""),
              .include = args->value("--include"),
              .inputs = args->inputs()};
    if (const auto size = args->value("--size")) {
        // from_chars into an unsigned accepts digits only. "-1" is refused by the error code, and
        // "32px" is refused by the end check.
        const auto [end, ec] = std::from_chars(size->data(), size->data() + size->size(), o.size);
        if (ec != std::errc{} || end != size->data() + size->size())
            return fail("--size takes a number of pixels");
    }
    if (o.out.empty() || o.function.empty())
        return fail("--out and --function are required");
    host::Result<std::string> text;
    if (o.mode == "scripts")
        text = emit_scripts(o);
    else if (o.mode == "ico")
        text = emit_icon(o);
    else
        return fail("unknown mode " + o.mode);
    if (!text)
        return fail(text.error());
    // The output is written only after the whole text has been produced, so a failed run leaves
    // any earlier file as it was.
    if (auto ok = tools::write_if_changed(o.out, *text); !ok)
        return fail(ok.error());
    return 0;
}
