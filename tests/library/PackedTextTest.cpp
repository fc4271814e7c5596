#include <gtest/gtest.h>

#include <string>

#include "library/PackedText.h"

TEST(PackedText, KeepsEveryLengthWholeAcrossItsTwoForms) {
    CPackedText text;
    EXPECT_TRUE(text.Empty());
    const std::string values[] = {
        "a",
        "MPG1-L3",                    // the longest inline text
        "DV-NTSC!",                   // the shortest in a block
        std::string("\0\x01z\0", 4),  // binary inline
        std::string(300, '\xff'),     // long
        std::string("long\0binary\0text", 16),
        "",
        "WMAv2",
    };
    for (const std::string& v : values) {
        text.Assign(v);
        EXPECT_EQ(text.View(), v) << v.size();
    }
    // Assigning a view of its own bytes, in both forms.
    text.Assign(std::string(40, 'q'));
    text.Assign(text.View().substr(3));
    EXPECT_EQ(text.View(), std::string(37, 'q'));
    text.Assign(text.View().substr(0, 5));
    EXPECT_EQ(text.View(), "qqqqq");
    text.Assign(text.View().substr(1));
    EXPECT_EQ(text.View(), "qqqq");
}
