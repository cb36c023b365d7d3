// Feeds arbitrary bytes through the config.toml reader, and writes every record it accepts
// back out: the writer must accept it and its text must read back to the same record.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/config_reader.hpp"
#include "config/config_writer.hpp"
#include "config/utf8.hpp"

namespace {

// toml++ reads numbers of at most this many characters; a float written out in full beyond
// that cannot be read back by it, however correct the text.
constexpr std::size_t PARSER_NUMBER_LIMIT = 128;

[[noreturn]] void fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "config fuzz: %s\n%.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

bool same_number(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b);
    }
    return a == b && std::signbit(a) == std::signbit(b);
}

bool same_record(const kiv::AppConfig& a, const kiv::AppConfig& b) {
    return a.app == b.app && a.behavior == b.behavior && a.chrome == b.chrome &&
           a.window.remember_size == b.window.remember_size &&
           same_number(a.window.width, b.window.width) &&
           same_number(a.window.height, b.window.height);
}

// The written float must be plain decimal and give back the very same value.
void check_float_text(double value) {
    const std::string text = kiv::format_toml_float(value);
    if (text.find_first_of("eE") != std::string::npos) {
        fail("float written with an exponent", text);
    }
    if (!std::isfinite(value)) {
        return;
    }
    double back = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), back);
    if (parsed.ptr != text.data() + text.size() || !same_number(back, value)) {
        fail("float text does not read back", text);
    }
}

bool within_parser_limit(double value) {
    return kiv::format_toml_float(value).size() <= PARSER_NUMBER_LIMIT;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto config = kiv::read_config_text(bytes);
    if (!config) {
        return 0;
    }
    if (!kiv::is_valid_utf8(bytes)) {
        fail("a record was read from text that is not UTF-8", bytes);
    }
    check_float_text(config->window.width);
    check_float_text(config->window.height);

    const auto text = kiv::write_app_config(*config);
    if (!text) {
        fail("the writer refused a record that the reader gave", text.error());
    }
    const auto back = kiv::read_config_text(*text);
    if (!back) {
        if (!within_parser_limit(config->window.width) ||
            !within_parser_limit(config->window.height)) {
            return 0;
        }
        fail("the written text does not read back", *text + "\n" + back.error());
    }
    if (!same_record(*back, *config)) {
        fail("the written text reads back as another record", *text);
    }
    return 0;
}
