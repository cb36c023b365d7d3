// Writing generated C++ sources for the build tools: constant byte arrays, string literals,
// namespaces from qualified function names, and files that change only when their text does.
#pragma once

#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/error.hpp"

namespace tools {

// A C++ string literal, quotes included, that stands for exactly these bytes.
std::string string_literal(std::string_view bytes);

// `alignas(16) constexpr <type> NAME[] = {...};` with at least one element, so an empty input
// still compiles; the caller keeps the true size.
void write_byte_array(std::ostream& out, std::string_view type, std::string_view name,
                      std::span<const std::uint8_t> bytes);

// "kiv::embedded_asset_table" -> namespace "kiv", name "embedded_asset_table".
struct QualifiedName {
    std::string ns;
    std::string name;
};
QualifiedName split_qualified(std::string_view qualified);
// The lines around the generated function's definition; nothing for a name without a namespace.
void open_namespace(std::ostream& out, const QualifiedName& fn);
void close_namespace(std::ostream& out, const QualifiedName& fn);

host::Result<std::vector<std::uint8_t>> read_file_bytes(const std::string& path);
// Replaces the file only when the text differs, so dependents are not rebuilt for nothing.
host::Status write_if_changed(const std::string& path, const std::string& text);

// The common head of every generated source: the generator's note and the includes.
void write_preamble(std::ostream& out, std::string_view tool,
                    std::span<const std::string> includes);

}  // namespace tools
