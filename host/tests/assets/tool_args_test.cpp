// The build tools' command line: what a build file writes must reach the tool as written, and a
// mistyped line must stop the build with a message naming the argument instead of embedding the
// wrong thing.
#include <gtest/gtest.h>

#include "tool_args.hpp"

namespace {

host::Result<tools::ToolArgs> parse(std::vector<std::string> words, bool takes_inputs) {
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    return tools::ToolArgs::parse(argv, {"--out", "--include", "--manifest"}, takes_inputs);
}

TEST(ToolArgs, ReadsOptionsAndInputsInOrder) {
    const auto args =
        parse({"a.js", "--out", "x.cpp", "--manifest", "m1", "b.js", "--manifest", "m2"}, true);
    ASSERT_TRUE(args) << args.error().message;
    EXPECT_EQ(args->value("--out"), "x.cpp");
    EXPECT_EQ(args->values("--manifest"), (std::vector<std::string>{"m1", "m2"}));
    EXPECT_EQ(args->inputs(), (std::vector<std::string>{"a.js", "b.js"}));
    EXPECT_FALSE(args->has("--include"));
    EXPECT_EQ(args->value("--include"), std::nullopt);
    EXPECT_TRUE(args->values("--include").empty());
}

TEST(ToolArgs, AnOptionGivenTwiceKeepsTheLaterValue) {
    const auto args = parse({"--out", "old.cpp", "--out", "new.cpp"}, false);
    ASSERT_TRUE(args) << args.error().message;
    EXPECT_EQ(args->value("--out"), "new.cpp");
}

TEST(ToolArgs, AValueMayLookLikeAnOption) {
    // The value is taken by position, so an odd path is not mistaken for the next option.
    const auto args = parse({"--include", "--out"}, false);
    ASSERT_TRUE(args) << args.error().message;
    EXPECT_EQ(args->value("--include"), "--out");
    EXPECT_FALSE(args->has("--out"));
}

TEST(ToolArgs, RejectsWhatTheToolCannotRead) {
    struct Case {
        std::vector<std::string> words;
        bool takes_inputs;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--frob", "1"}, true, "unknown option --frob"},
        {{"--frob", "1"}, false, "unknown option --frob"},
        {{"--out", "x.cpp", "stray"}, false, "unknown option stray"},
        {{"--out"}, true, "--out needs a value"},
        {{"a.js", "--manifest"}, true, "--manifest needs a value"},
        // Unknown is reported before a missing value: the name is the likelier mistake.
        {{"--frob"}, false, "unknown option --frob"},
    };
    for (const Case& c : cases) {
        const auto args = parse(c.words, c.takes_inputs);
        ASSERT_FALSE(args) << c.error;
        EXPECT_EQ(args.error().message, c.error);
        EXPECT_EQ(args.error().kind, host::ErrorKind::InvalidArgument);
    }
}

}  // namespace
