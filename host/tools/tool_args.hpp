// The command line every build tool reads: `--option VALUE` pairs, and for the tools that take
// input files, plain arguments between them.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/error.hpp"

namespace tools {

class ToolArgs {
  public:
    // The last value given for the option: a single-valued option given twice keeps the later
    // one, as a command line built up in steps expects.
    std::optional<std::string> value(std::string_view option) const {
        const auto it = values_.find(option);
        if (it == values_.end())
            return std::nullopt;
        return it->second.back();
    }
    // Every value given for a repeatable option, in order.
    std::vector<std::string> values(std::string_view option) const {
        const auto it = values_.find(option);
        return it == values_.end() ? std::vector<std::string>{} : it->second;
    }
    bool has(std::string_view option) const { return values_.contains(option); }
    // The plain arguments, in order.
    const std::vector<std::string>& inputs() const { return inputs_; }

    // Reads `args` (the program name already left out). Every argument that starts with "--"
    // must be one of `options` and be followed by its value; any other argument is an input,
    // or an error when the tool takes none. The error text names the offending argument.
    static host::Result<ToolArgs> parse(std::span<char* const> args,
                                        std::initializer_list<std::string_view> options,
                                        bool takes_inputs) {
        ToolArgs parsed;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string_view arg = args[i];
            const bool is_option = arg.starts_with("--");
            if (!is_option && takes_inputs) {
                parsed.inputs_.emplace_back(arg);
                continue;
            }
            if (!is_option || std::ranges::find(options, arg) == options.end())
                return host::host_error(host::ErrorKind::InvalidArgument,
                                        "unknown option " + std::string(arg));
            if (i + 1 >= args.size())
                return host::host_error(host::ErrorKind::InvalidArgument,
                                        std::string(arg) + " needs a value");
            parsed.values_[std::string(arg)].emplace_back(args[++i]);
        }
        return parsed;
    }

  private:
    std::map<std::string, std::vector<std::string>, std::less<>> values_;
    std::vector<std::string> inputs_;
};

}  // namespace tools
