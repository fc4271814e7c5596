// tulgo-cachehost against hand-made peers: its service answers the probe and report datagrams and
// the redirect, and its prober runs the probe exchange against a tiny responder.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "peernet/HostRecord.h"
#include "peernet/Redirect.h"
#include "servers/ServerTestSupport.h"
#include "support/ChildProcess.h"
#include "support/NetFixture.h"
#include "support/PlainSockets.h"
#include "support/TempDir.h"

namespace {

using namespace servertest;
using testsupport::BoundSocket;
using testsupport::LocalPort;
using testsupport::ReceiveDatagram;
using testsupport::SendDatagram;

// Two fixtures run the program as a child process and talk to it over loopback. The serve fixture
// lets the system choose both ports, learns them from the "ready" log line, and then plays the
// peers: each datagram exchange echoes the tokens of the step before, and the TCP port is tried
// with two handshake kinds. The probe fixture turns this round: the test owns the responding
// socket, the child sends first, and what it prints is compared with what the test sent. Waiting
// on the child's log is how a test learns of steps that send no reply.
std::string Program() {
    return std::string(TULGO_BIN_DIR) + "/tulgo-cachehost";
}

// A socket whose reads give up after a few seconds, so a missing answer fails the test.
int TestSocket(int type, const char* ip) {
    int fd = BoundSocket(type, Ip(ip), 0);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

class CacheHostServeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        service = std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{Program(), "serve", "--bind", "127.0.0.1", "--udp", "0",
                                     "--tcp", "0", "--primary", "127.0.1.2:5001:6001", "--primary",
                                     "127.0.1.3:5002:6002", "--allow-loopback", "--verbose"},
            temp.File("serve.log"));
        std::string ports;
        // The text after "ready " is the UDP port, a space and the TCP port; stoi stops at the
        // space, so the same string yields both numbers.
        ASSERT_TRUE(service->WaitForLog("ready ", 10000, &ports)) << service->Log();
        udpPort = static_cast<uint16_t>(std::stoi(ports));
        tcpPort = static_cast<uint16_t>(std::stoi(ports.substr(ports.find(' ') + 1)));
    }

    // The next datagram from the service, or an empty payload.
    std::vector<uint8_t> Answer(int fd) {
        std::vector<uint8_t> p;
        uint32_t ip = 0;
        uint16_t port = 0;
        // A datagram from any other sender also comes back as an empty payload, so the callers'
        // size checks fail on it.
        if (!ReceiveDatagram(fd, p, ip, port) || ip != Ip("127.0.0.1") || port != udpPort)
            return {};
        return p;
    }

    // '5' then '3' from fd; the '4' answer's records (checked on the way).
    std::vector<HostRecord> ProbeFrom(int fd, const char* ownIp, uint16_t ownTcp) {
        std::vector<uint8_t> t1 = Token();
        // A probe with a bad token goes unanswered: the first answer is the good probe's.
        std::vector<uint8_t> bad = t1;
        // One step could land on another valid token, so the byte is advanced until the check
        // rejects it.
        do ++bad[0];
        while (CheckDatagramToken(bad.data()));
        SendDatagram(fd, Ip("127.0.0.1"), udpPort, Cat({{'5'}, bad, {4, 4, 0x10, 0x27, 0}}));
        // The port travels low byte first: 7000 is 0x1B58 and goes out as 0x58, 0x1B. The 2 and 3
        // are the link and secondary capacities that a later prober must see in this prober's
        // record.
        SendDatagram(
            fd, Ip("127.0.0.1"), udpPort,
            Cat({{'5'},
                 t1,
                 {2, 3, static_cast<uint8_t>(ownTcp), static_cast<uint8_t>(ownTcp >> 8), 1}}));
        std::vector<uint8_t> two = Answer(fd);
        EXPECT_EQ(two.size(), 13u);
        // ASSERT macros cannot be used in a function that returns a value, so the size is tested
        // again before the bytes are indexed. The 13 bytes are the kind, the prober's token and
        // the service's own token, six bytes each.
        if (two.size() != 13) return {};
        EXPECT_EQ(two[0], '2');
        EXPECT_EQ(0, std::memcmp(&two[1], t1.data(), 6));
        EXPECT_TRUE(CheckDatagramToken(&two[7]));
        std::vector<uint8_t> tokens(two.begin() + 1, two.end());
        // A confirmation with the wrong tokens goes unanswered too.
        std::vector<uint8_t> wrong = tokens;
        // Byte 11 lies in the service's half of the tokens, so the prober's own half still matches
        // and only the other comparison can refuse it.
        wrong[11] ^= 0x80;
        SendDatagram(fd, Ip("127.0.0.1"), udpPort, Cat({{'3'}, wrong}));
        SendDatagram(fd, Ip("127.0.0.1"), udpPort, Cat({{'3'}, tokens}));
        std::vector<uint8_t> four = Answer(fd);
        EXPECT_GE(four.size(), 21u);
        // The fixed head is 21 bytes: the kind, 12 token bytes, the address seen and a 32-bit
        // number. Records fill the rest, with no count before them.
        if (four.size() < 21) return {};
        EXPECT_EQ(four[0], '4');
        EXPECT_EQ(0, std::memcmp(&four[1], tokens.data(), 12));
        uint32_t seen;
        std::memcpy(&seen, &four[13], 4);
        EXPECT_EQ(seen, Ip(ownIp));
        // Low byte first again: 36000 is 0x8CA0 and arrives as A0 8C 00 00.
        EXPECT_EQ(four[17] | four[18] << 8 | four[19] << 16 | four[20] << 24, 36000);
        EXPECT_EQ((four.size() - 21) % kHostRecordSize, 0u);
        return RecordsAt(four, 21);
    }

    // Declared before the child, so it is destroyed after it and the log's directory outlives the
    // process object.
    testsupport::TempDir temp;
    std::unique_ptr<testsupport::ChildProcess> service;
    uint16_t udpPort = 0;
    uint16_t tcpPort = 0;
};

TEST_F(CacheHostServeTest, ARedirectCarriesThePrimariesAndAWrongBlockGetsNothing) {
    for (HandshakeKind kind : {HandshakeKind::UplinkRequest, HandshakeKind::LinkRequest}) {
        Fd c{TestSocket(SOCK_STREAM, "127.0.0.1")};
        sockaddr_in to = testsupport::SocketAddress(Ip("127.0.0.1"), tcpPort);
        ASSERT_EQ(0, connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to));
        char greeting = 0;
        // The service speaks first, so the greeting is taken off the stream here and does not end
        // up in the answer decoded below.
        ASSERT_EQ(recv(c.fd, &greeting, 1, 0), 1);
        EXPECT_EQ(greeting, '1');
        uint8_t block[kHandshakeBlockSize];
        BuildHandshakeBlock(block, kind);
        ASSERT_EQ(send(c.fd, block, sizeof block, 0), 16);
        std::vector<uint8_t> answer;
        uint8_t b[512];
        // Reads until the service closes the stream or the socket's receive timeout makes recv
        // fail.
        for (long n; (n = recv(c.fd, b, sizeof b, 0)) > 0;) answer.insert(answer.end(), b, b + n);
        if (kind != HandshakeKind::UplinkRequest) {
            EXPECT_TRUE(answer.empty());
            continue;
        }
        RedirectDecoder d;
        std::vector<HostRecord> records;
        EXPECT_TRUE(d.Feed(answer.data(), answer.size(), records));
        // The exact size shows that two records came and nothing followed them.
        EXPECT_EQ(answer.size(), kRedirectHeadSize + 2 * kHostRecordSize);
        EXPECT_EQ(records, (Hosts{Host("127.0.1.2", 5001, 6001), Host("127.0.1.3", 5002, 6002)}));
    }
}

TEST_F(CacheHostServeTest, ProbesGetThePrimariesAndProbersBecomeKnown) {
    Fd first{TestSocket(SOCK_DGRAM, "127.0.0.1")};
    EXPECT_EQ(ProbeFrom(first.fd, "127.0.0.1", 7000),
              (Hosts{Host("127.0.1.2", 5001, 6001), Host("127.0.1.3", 5002, 6002)}));
    // The first prober is a primary the service knows now, first in line, with what it reported.
    Fd second{TestSocket(SOCK_DGRAM, "127.0.0.5")};
    // The UDP port on record is the one the probe was sent from, while the TCP port is the one the
    // probe stated.
    HostRecord prober = Host("127.0.0.1", LocalPort(first.fd), 7000);
    prober.linkCapacity = 2;
    prober.secondaryCapacity = 3;
    EXPECT_EQ(ProbeFrom(second.fd, "127.0.0.5", 7001),
              (Hosts{prober, Host("127.0.1.2", 5001, 6001), Host("127.0.1.3", 5002, 6002)}));
}

TEST_F(CacheHostServeTest, AReportIsAskedForAndItsRecordsAreTaken) {
    Fd primary{TestSocket(SOCK_DGRAM, "127.0.0.7")};
    std::vector<uint8_t> ours = Token();
    SendDatagram(primary.fd, Ip("127.0.0.1"), udpPort, Cat({{'Q'}, ours}));
    std::vector<uint8_t> s = Answer(primary.fd);
    ASSERT_EQ(s.size(), 17u);
    EXPECT_EQ(s[0], 'S');
    EXPECT_EQ(0, std::memcmp(&s[1], ours.data(), 6));
    EXPECT_TRUE(CheckDatagramToken(&s[7]));
    EXPECT_EQ(s[13] | s[14] << 8 | s[15] << 16 | s[16] << 24, 36000);
    uint8_t reported[kHostRecordSize];
    EncodeHostRecord(Host("127.0.2.9", 9001, 9002), reported);
    // The report returns both tokens from the 'S' answer, bytes 1 to 12, with the record straight
    // behind them.
    std::vector<uint8_t> t = Cat({{'T'},
                                  std::vector<uint8_t>(s.begin() + 1, s.begin() + 13),
                                  std::vector<uint8_t>(reported, reported + kHostRecordSize)});
    SendDatagram(primary.fd, Ip("127.0.0.1"), udpPort, t);
    // A report gets no reply, so the log line is the sign that its record was taken before the
    // next probe asks.
    ASSERT_TRUE(service->WaitForLog("report 127.0.0.7", 5000)) << service->Log();
    Fd prober{TestSocket(SOCK_DGRAM, "127.0.0.1")};
    std::vector<HostRecord> records = ProbeFrom(prober.fd, "127.0.0.1", 7000);
    ASSERT_FALSE(records.empty());
    // The reported primary comes ahead of the two given on the command line. Its loopback address
    // is kept because the service runs with --allow-loopback.
    EXPECT_EQ(records[0].ip, Ip("127.0.2.9"));
    EXPECT_EQ(records[0].tcpPort, 9002);
}

// The prober against a responder written here: 'A' is answered 'B', its 'C' with the given kind.
class CacheHostProbeTest : public ::testing::Test {
  protected:
    std::unique_ptr<testsupport::ChildProcess> StartProbe(const std::string& timeoutMs = "5000") {
        return std::make_unique<testsupport::ChildProcess>(
            std::vector<std::string>{Program(), "probe", "--bind", "127.0.0.3", "--to",
                                     "127.0.0.1:" + std::to_string(LocalPort(responder.fd)),
                                     "--tcp", "4321", "--timeout", timeoutMs},
            temp.File("probe.log"));
    }

    // Answers one probe exchange with the answer built from the 12 token bytes.
    void Respond(const std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>& answer) {
        std::vector<uint8_t> p;
        uint32_t ip;
        uint16_t port;
        ASSERT_TRUE(ReceiveDatagram(responder.fd, p, ip, port));
        EXPECT_EQ(ip, Ip("127.0.0.3"));
        // Eleven bytes: the kind, a six-byte token, two bytes not checked here, and the TCP port
        // low byte first, so 4321 (0x10E1) arrives as E1 10.
        ASSERT_EQ(p.size(), 11u);
        ASSERT_EQ(p[0], 'A');
        EXPECT_TRUE(CheckDatagramToken(&p[1]));
        EXPECT_EQ(p[9] | p[10] << 8, 4321);
        std::vector<uint8_t> tokens(p.begin() + 1, p.begin() + 7);
        std::vector<uint8_t> t2 = Token();
        tokens.insert(tokens.end(), t2.begin(), t2.end());
        SendDatagram(responder.fd, ip, port, Cat({{'B'}, tokens}));
        ASSERT_TRUE(ReceiveDatagram(responder.fd, p, ip, port));
        // The confirmation must be the kind and both tokens in the same order, with nothing added.
        ASSERT_EQ(p, Cat({{'C'}, tokens}));
        SendDatagram(responder.fd, ip, port, answer(tokens));
    }

    testsupport::TempDir temp;
    // Bound before a test body starts, so StartProbe can name its port and a probe sent before
    // Respond reads waits in the socket.
    Fd responder{TestSocket(SOCK_DGRAM, "127.0.0.1")};
};

TEST_F(CacheHostProbeTest, AnAcceptIsPrintedWithItsPortAddressLinksAndRecords) {
    auto probe = StartProbe();
    Respond([](const std::vector<uint8_t>& tokens) {
        uint32_t seen = Ip("127.0.0.3"), link = Ip("10.1.2.3");
        // The bytes 2B 1A are the port 0x1A2B, printed as 6699. The single 1 counts the link
        // addresses that follow, and the records come after those.
        return Cat({{'E'},
                    tokens,
                    {0x2B, 0x1A},
                    Raw32(seen),
                    Raw32(72000),
                    {1},
                    Raw32(link),
                    RecordBytes({Host("127.0.1.4", 5004, 6004)})});
    });
    // The record is the last line printed, so once it is there the whole log can be compared.
    ASSERT_TRUE(probe->WaitForLog("record ", 5000)) << probe->Log();
    EXPECT_EQ(probe->Log(),
              "E tcp=6699 seen=127.0.0.3 links=1 records=1\nlink 10.1.2.3\n"
              "record 127.0.1.4 5004 6004 4 4 0\n");
}

TEST_F(CacheHostProbeTest, ARefusalIsPrintedWithItsRecords) {
    auto probe = StartProbe();
    Respond([](const std::vector<uint8_t>& tokens) {
        // A refusal has neither port nor links: its records start right after the 21-byte head,
        // and their number follows from the length.
        return Cat({{'D'},
                    tokens,
                    Raw32(Ip("127.0.0.3")),
                    Raw32(72000),
                    RecordBytes({Host("127.0.1.5", 1, 2), Host("127.0.1.6", 3, 4)})});
    });
    ASSERT_TRUE(probe->WaitForLog("record 127.0.1.6", 5000)) << probe->Log();
    EXPECT_EQ(
        probe->Log(),
        "D seen=127.0.0.3 records=2\nrecord 127.0.1.5 1 2 4 4 0\nrecord 127.0.1.6 3 4 4 4 0\n");
}

TEST_F(CacheHostProbeTest, NoAnswerEndsInATimeout) {
    // The responder's socket is open but never answers, so the probe has to end by its own 300 ms
    // limit, well inside the five seconds allowed for the log line.
    auto probe = StartProbe("300");
    ASSERT_TRUE(probe->WaitForLog("timeout", 5000)) << probe->Log();
}

}  // namespace
