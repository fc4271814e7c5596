#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CommandArgs.h"

namespace {

std::vector<std::string> Split(std::string_view line, int maximum) {
    std::vector<std::string> args;
    const size_t count = SplitCommandArgs(args, line, maximum);
    EXPECT_EQ(count, args.size());
    return args;
}

}  // namespace

TEST(CommandArgs, Splits) {
    using Args = std::vector<std::string>;
    struct Case {
        const char* line;
        int maximum;
        Args expected;
    };
    const Case cases[] = {
        {"a  \"b c\" d", 0, {"a", "b c", "d"}},
        {"a  \"b c\" d", -1, {"a", "b c", "d"}},
        {"a  \"b c\" d", 2, {"a", "\"b c\" d"}},
        {"a  \"b c\" d", 1, {"a  \"b c\" d"}},
        {"a  \"b c\" d", 3, {"a", "b c", "d"}},
        {"\"\"", 0, {""}},
        {"", 0, {}},
        {"    ", 0, {}},
        {"    ", 1, {}},
        // Leading blanks go, the rest keeps its trailing ones.
        {"  x  y  ", 2, {"x", "y  "}},
        {"  x  y  ", 0, {"x", "y"}},
        // An unclosed quote takes the rest of the line without the quote.
        {"a \"b c", 0, {"a", "b c"}},
        {"a \"", 0, {"a", ""}},
        // A quote inside a word is part of it; a closing quote ends the word without a blank.
        {"a\"b c", 0, {"a\"b", "c"}},
        {"\"a b\"c", 0, {"a b", "c"}},
        {"\"a\"\"b\"", 0, {"a", "b"}},
        // Only blanks separate.
        {"a\tb", 0, {"a\tb"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Split(c.line, c.maximum), c.expected) << c.line << " / " << c.maximum;
    }
}

TEST(CommandArgs, AppendsAndCountsWhatWasThere) {
    std::vector<std::string> args{"kept"};
    EXPECT_EQ(SplitCommandArgs(args, "a b c", 2), 3u);
    EXPECT_EQ(args, (std::vector<std::string>{"kept", "a", "b c"}));
    EXPECT_EQ(SplitCommandArgs(args, "  ", 0), 3u);
}
