#include "config/app_config.hpp"

#include "config/config_reader.hpp"
#include "config/config_writer.hpp"

namespace kiv {

std::string default_app_name() {
    return "KIV - ERP";
}

std::string default_home_url() {
    return build::DEFAULT_HOME_URL;
}

std::string default_theme() {
    return "light";
}

// The defaults are always valid UTF-8, so the writer cannot refuse them.
const std::string DEFAULT_CONFIG_TEXT = write_config_text(AppConfig{}, DEFAULT_TEXT_FORM).value();

AppConfig default_config() {
    if (auto config = read_config_text(DEFAULT_CONFIG_TEXT)) {
        return std::move(*config);
    }
    return AppConfig{};
}

}  // namespace kiv
