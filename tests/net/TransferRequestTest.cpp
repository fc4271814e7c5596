#include <gtest/gtest.h>

#include <string>

#include "net/TransferRequest.h"

namespace {

using Kind = TransferRequestKind;

// A prefix of the line read so far: it must never be handed over short, and judged as complete
// it gives what the bytes present say.
TEST(TransferRequestTest, APrefixEndingInTheNumberWaitsForTheRestOfIt) {
    const std::string line = "bob \"a b.mp3\" 1234";
    const size_t digits = line.rfind(' ') + 1;
    for (size_t n = 0; n <= line.size(); ++n) {
        std::string prefix = line.substr(0, n);
        TransferRequestParse open = ParseTransferRequest(Kind::kGet, prefix, false);
        TransferRequestParse done = ParseTransferRequest(Kind::kGet, prefix, true);
        EXPECT_EQ(open.outcome, TransferRequestParse::kNeedMore) << prefix;
        if (n > digits) {
            // The number so far is an answer once nothing more comes, not before.
            EXPECT_TRUE(open.answersWhenComplete) << prefix;
            ASSERT_EQ(done.outcome, TransferRequestParse::kDone) << prefix;
            EXPECT_EQ(done.request.number, std::stoull(line.substr(digits, n - digits)));
            EXPECT_EQ(done.request.fileName, "a b.mp3");
            continue;
        }
        EXPECT_FALSE(open.answersWhenComplete) << prefix;
        EXPECT_EQ(done.outcome, TransferRequestParse::kFailed) << prefix;
        EXPECT_GE(done.reason, 382);
        EXPECT_LE(done.reason, 386);
    }
    // Any byte behind the digits ends the number.
    for (const char* tail : {"x", " ", "\r\n", "M"}) {
        TransferRequestParse p = ParseTransferRequest(Kind::kGet, line + tail, false);
        ASSERT_EQ(p.outcome, TransferRequestParse::kDone) << tail;
        EXPECT_EQ(p.request.number, 1234u);
    }
    TransferRequestParse multi = ParseTransferRequest(Kind::kGet, "bob \"a\" M", false);
    EXPECT_EQ(multi.outcome, TransferRequestParse::kDone);
    EXPECT_TRUE(multi.request.multiRange);
}

// The name runs to the last double quote: a cut just behind a quote inside it, or a byte or two
// further, is no failure while more can come.
TEST(TransferRequestTest, ANameHoldingQuotesSurvivesEveryCut) {
    const std::string line = "bob \"say \"hi\" now.mp3\" 7";
    for (Kind kind : {Kind::kGet, Kind::kSend}) {
        for (size_t n = 0; n < line.size(); ++n) {
            std::string prefix = line.substr(0, n);
            TransferRequestParse p = ParseTransferRequest(kind, prefix, false);
            EXPECT_EQ(p.outcome, TransferRequestParse::kNeedMore) << prefix;
        }
        TransferRequestParse whole = ParseTransferRequest(kind, line, true);
        ASSERT_EQ(whole.outcome, TransferRequestParse::kDone);
        EXPECT_EQ(whole.request.fileName, "say \"hi\" now.mp3");
        EXPECT_EQ(whole.request.number, 7u);
    }
    // Cut behind an inner quote and a byte that is no blank: an answer once the caller is silent.
    TransferRequestParse cut = ParseTransferRequest(Kind::kGet, "bob \"say \"h", false);
    EXPECT_TRUE(cut.answersWhenComplete);
    EXPECT_EQ(ParseTransferRequest(Kind::kGet, "bob \"say \"h", true).reason, 385);
    EXPECT_FALSE(ParseTransferRequest(Kind::kGet, "bob \"say \"", false).answersWhenComplete);
}

TEST(TransferRequestTest, FailuresAndWhenTheyAreFinal) {
    struct Row {
        Kind kind;
        const char* text;
        int reason;
        bool finalAtOnce;  // no later byte changes it
    } rows[] = {
        {Kind::kGet, "bob x", 383, true},          {Kind::kSend, "bob x", 387, true},
        {Kind::kGet, "bob \"x\"y", 385, false},    {Kind::kSend, "bob \"x\"y", 389, false},
        {Kind::kGet, "bob \"x\" y", 386, false},   {Kind::kSend, "bob \"x\" M", 390, false},
        {Kind::kSend, "bob \"x\" -5", 390, false}, {Kind::kGet, "bob \"x\" \t1", 386, false},
    };
    for (const Row& r : rows) {
        TransferRequestParse open = ParseTransferRequest(r.kind, r.text, false);
        TransferRequestParse done = ParseTransferRequest(r.kind, r.text, true);
        EXPECT_EQ(done.outcome, TransferRequestParse::kFailed) << r.text;
        EXPECT_EQ(done.reason, r.reason) << r.text;
        if (r.finalAtOnce) {
            EXPECT_EQ(open.outcome, TransferRequestParse::kFailed) << r.text;
            EXPECT_EQ(open.reason, r.reason) << r.text;
        } else {
            EXPECT_EQ(open.outcome, TransferRequestParse::kNeedMore) << r.text;
            EXPECT_TRUE(open.answersWhenComplete) << r.text;
        }
    }
}

}  // namespace
