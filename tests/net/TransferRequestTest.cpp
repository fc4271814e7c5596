#include <gtest/gtest.h>

#include <string>

#include "net/TransferRequest.h"

namespace {

using Kind = TransferRequestKind;

TEST(TransferRequestTest, EveryPrefixOfALineWaitsForMoreUnlessItCanGrowNoLonger) {
    const std::string line = "bob \"a b.mp3\" 1234";
    const size_t digits = line.rfind(' ') + 1;
    for (size_t n = 0; n < line.size(); ++n) {
        std::string prefix = line.substr(0, n);
        TransferRequestParse open = ParseTransferRequest(Kind::kGet, prefix, false);
        TransferRequestParse done = ParseTransferRequest(Kind::kGet, prefix, true);
        if (n > digits) {
            // The number so far: handed over as it stands.
            EXPECT_EQ(open.outcome, TransferRequestParse::kDone) << prefix;
            continue;
        }
        EXPECT_EQ(open.outcome, TransferRequestParse::kNeedMore) << prefix;
        EXPECT_EQ(done.outcome, TransferRequestParse::kFailed) << prefix;
        EXPECT_GE(done.reason, 382);
        EXPECT_LE(done.reason, 386);
    }
    TransferRequestParse whole = ParseTransferRequest(Kind::kGet, line, false);
    ASSERT_EQ(whole.outcome, TransferRequestParse::kDone);
    EXPECT_EQ(whole.request.fileName, "a b.mp3");
    EXPECT_EQ(whole.request.number, 1234u);
    // A quote inside the name: the bytes present decide, so a line cut behind such a quote and a
    // byte that is no blank is refused, while the whole line gives the whole name.
    EXPECT_EQ(ParseTransferRequest(Kind::kGet, "bob \"a \"", false).outcome,
              TransferRequestParse::kNeedMore);
    EXPECT_EQ(ParseTransferRequest(Kind::kGet, "bob \"a \"b", false).reason, 385);
    EXPECT_EQ(ParseTransferRequest(Kind::kGet, "bob \"a \"b\".mp3\" 5", false).request.fileName,
              "a \"b\".mp3");
}

TEST(TransferRequestTest, FailuresOnBytesPresentAreFinal) {
    struct Row {
        Kind kind;
        const char* text;
        int reason;
    } rows[] = {
        {Kind::kGet, "bob x", 383},         {Kind::kSend, "bob x", 387},
        {Kind::kGet, "bob \"x\"y", 385},    {Kind::kSend, "bob \"x\"y", 389},
        {Kind::kGet, "bob \"x\" y", 386},   {Kind::kSend, "bob \"x\" M", 390},
        {Kind::kSend, "bob \"x\" -5", 390}, {Kind::kGet, "bob \"x\" \t1", 386},
    };
    for (const Row& r : rows) {
        TransferRequestParse p = ParseTransferRequest(r.kind, r.text, false);
        EXPECT_EQ(p.outcome, TransferRequestParse::kFailed) << r.text;
        EXPECT_EQ(p.reason, r.reason) << r.text;
    }
}

}  // namespace
