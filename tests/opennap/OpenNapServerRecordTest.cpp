// The server record's bytes: six NUL-terminated texts and three bytes, read back as written.
#include <gtest/gtest.h>

#include "opennap/OpenNapServerRecord.h"

namespace {

TEST(OpenNapServerRecord, BytesAreTheSixTextsAndThreeBytesAndReadBack) {
    OpenNapServerRecord rec;
    rec.group = "Net";
    rec.address = "host:8888";
    rec.login = "ann";
    rec.clientVersions = "a|b";
    rec.serverType = OpenNapServerRecord::kMetaServer;
    const std::vector<uint8_t> bytes = rec.Bytes();
    // The explicit length is needed because a plain literal would end at its first NUL. The texts
    // take 4 + 10 + 4 + 1 + 4 + 1 bytes, the unset fourth and sixth being a lone NUL each, and the
    // three bytes after them make 27.
    const std::string expected("Net\0host:8888\0ann\0\0a|b\0\0\0\0\2", 27);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);

    // With a second record right behind the first, Parse must stop by itself and report 27 bytes,
    // not 54.
    std::vector<uint8_t> twice = bytes;
    twice.insert(twice.end(), bytes.begin(), bytes.end());
    size_t length = 0;
    const auto back = OpenNapServerRecord::Parse(twice.data(), twice.size(), &length);
    ASSERT_TRUE(back);
    EXPECT_EQ(length, bytes.size());
    EXPECT_EQ(back->address, "host:8888");
    EXPECT_EQ(back->clientVersions, "a|b");
    EXPECT_EQ(back->serverType, 2);
}

TEST(OpenNapServerRecord, ACutRecordIsNone) {
    const std::vector<uint8_t> bytes = OpenNapServerRecord{}.Bytes();
    // The empty prefix is tried too.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(OpenNapServerRecord::Parse(bytes.data(), cut)) << cut;
    EXPECT_TRUE(OpenNapServerRecord::Parse(bytes.data(), bytes.size()));
}

}  // namespace
