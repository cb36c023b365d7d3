// The one description of config.toml: its sections in file order, each with its fields in key
// order, each field naming its key, the record member it fills and the limits a loaded value
// must keep. The reader, the writer, the default text and the checks all walk this table, so a
// key cannot be read under one name and written under another, nor be left out of either.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "config/app_config.hpp"

namespace kiv {

// The chrome strip's three 46 px window buttons and its drag area must fit across.
inline constexpr double MIN_WINDOW_WIDTH = 200.0;
// The 87 px chrome strip above the smallest tab view the layout places (100 px).
inline constexpr double MIN_WINDOW_HEIGHT = 187.0;
// The largest side an X11 window can have (a signed 16-bit coordinate).
inline constexpr double MAX_WINDOW_SIZE = 32767.0;
// Far beyond any product name; a title of many megabytes is refused by the X server.
inline constexpr std::size_t MAX_NAME_BYTES = 1024;

// A member's type is its field's kind: a text (a TOML string), a number (a TOML float, or an
// integer read as the float of the same value) or a flag (a TOML boolean).
template <class Value>
concept ConfigValue =
    std::same_as<Value, std::string> || std::same_as<Value, double> || std::same_as<Value, bool>;

// What a loaded value must keep before the program uses it; a field without limits takes any
// value of its kind.
template <ConfigValue Value>
struct Limits {
    constexpr bool admits(const Value& /*value*/) const { return true; }
};

template <>
struct Limits<double> {
    bool bounded = false;
    double minimum = 0;
    double maximum = 0;

    // NaN fails both comparisons and the bounds are finite, so a bounded field admits neither
    // NaN nor an infinity.
    constexpr bool admits(double value) const {
        return !bounded || (value >= minimum && value <= maximum);
    }
};

template <>
struct Limits<std::string> {
    std::size_t max_bytes = SIZE_MAX;

    constexpr bool admits(const std::string& value) const { return value.size() <= max_bytes; }
};

template <class Section, ConfigValue Value>
struct ConfigField {
    using section_type = Section;
    using value_type = Value;

    std::string_view key;
    Value Section::*member;
    Limits<Value> limits{};
    // A line that the default text shows above the key; a saved file keeps no comments.
    std::string_view comment{};

    constexpr ConfigField within(double minimum,
                                 double maximum) const requires std::same_as<Value, double> {
        ConfigField field = *this;
        field.limits = {true, minimum, maximum};
        return field;
    }

    constexpr ConfigField at_most_bytes(
        std::size_t bytes) const requires std::same_as<Value, std::string> {
        ConfigField field = *this;
        field.limits.max_bytes = bytes;
        return field;
    }

    constexpr ConfigField commented(std::string_view text) const {
        ConfigField field = *this;
        field.comment = text;
        return field;
    }
};

namespace detail {

// Converts to anything, so brace-initialising an aggregate with N of them compiles exactly when
// the aggregate has at least N members.
struct AnyMember {
    template <class T>
    operator T() const;  // only named where nothing is evaluated, so never defined
};

template <class Aggregate, std::size_t... I>
constexpr bool takes_members(std::index_sequence<I...> /*count*/) {
    return requires {
        Aggregate{(void(I), AnyMember{})...};
    };
}

template <class Aggregate, std::size_t N = 0>
constexpr std::size_t member_count() {
    if constexpr (takes_members<Aggregate>(std::make_index_sequence<N + 1>{})) {
        return member_count<Aggregate, N + 1>();
    } else {
        return N;
    }
}

}  // namespace detail

template <class Section, class... Fields>
struct ConfigSection {
    using section_type = Section;

    std::string_view key;
    Section AppConfig::*member;
    std::tuple<Fields...> fields;

    template <class Visit>
    constexpr void for_each_field(Visit&& visit) const {
        std::apply([&visit](const auto&... field) { (visit(field), ...); }, fields);
    }
};

template <class Section, ConfigValue Value>
constexpr ConfigField<Section, Value> config_field(std::string_view key, Value Section::*member) {
    return {key, member};
}

template <class Section, class... Fields>
constexpr ConfigSection<Section, Fields...> config_section(std::string_view key,
                                                           Section AppConfig::*member,
                                                           Fields... fields) {
    static_assert((std::same_as<typename Fields::section_type, Section> && ...),
                  "a field of another section");
    static_assert(sizeof...(Fields) == detail::member_count<Section>(),
                  "every member of the section record needs its field");
    return {key, member, std::tuple{fields...}};
}

inline constexpr auto CONFIG_SECTIONS = std::tuple{
    config_section("app", &AppConfig::app,
                   config_field("name", &AppSection::name).at_most_bytes(MAX_NAME_BYTES),
                   config_field("home_url", &AppSection::home_url)),
    config_section(
        "window", &AppConfig::window,
        config_field("width", &WindowSection::width).within(MIN_WINDOW_WIDTH, MAX_WINDOW_SIZE),
        config_field("height", &WindowSection::height).within(MIN_WINDOW_HEIGHT, MAX_WINDOW_SIZE),
        config_field("remember_size", &WindowSection::remember_size)),
    config_section("behavior", &AppConfig::behavior,
                   config_field("close_to_tray", &BehaviorSection::close_to_tray),
                   config_field("single_instance", &BehaviorSection::single_instance),
                   config_field("start_hidden", &BehaviorSection::start_hidden)),
    config_section("chrome", &AppConfig::chrome,
                   config_field("theme", &ChromeSection::theme)
                       .commented("Tema inicial do shell antes do CRM carregar (light | dark)"),
                   config_field("show_tab_search", &ChromeSection::show_tab_search)),
};

static_assert(std::tuple_size_v<decltype(CONFIG_SECTIONS)> == detail::member_count<AppConfig>(),
              "every section of the record needs its description");

template <class Visit>
constexpr void for_each_config_section(Visit&& visit) {
    std::apply([&visit](const auto&... section) { (visit(section), ...); }, CONFIG_SECTIONS);
}

namespace detail {

template <class Member>
struct MemberOf;

template <class Section, class Value>
struct MemberOf<Value Section::*> {
    using field_type = ConfigField<Section, Value>;
};

}  // namespace detail

// The description of one member, found at compile time; naming a member that the table lacks
// does not compile.
template <auto Member>
consteval auto described_field() {
    using Field = typename detail::MemberOf<decltype(Member)>::field_type;
    Field found{};
    bool described = false;
    for_each_config_section([&](const auto& section) {
        section.for_each_field([&](const auto& field) {
            if constexpr (std::same_as<std::remove_cvref_t<decltype(field)>, Field>) {
                if (field.member == Member) {
                    found = field;
                    described = true;
                }
            }
        });
    });
    if (!described) {
        throw "the member has no description";
    }
    return found;
}

}  // namespace kiv
