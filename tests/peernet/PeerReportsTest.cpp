/*
 * Pins the texts that FormatWhoisReport and FormatWhoisFailure build, and the verdict and queue
 * position that ParseBusyReason reads from a refusal text. One test compares a whole report byte
 * for byte, while the others cover edge cases, mostly in tables. Both report tests hold a UtcZone
 * for their whole body, since the expected date depends on the process's TZ variable.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "peernet/PeerReports.h"

namespace {

// The report prints local time: the test pins the zone and puts the caller's back.
class UtcZone {
  public:
    UtcZone() {
        // Copied into a string before setenv, because the pointer getenv returns may not survive a
        // change of the variable.
        if (const char* tz = std::getenv("TZ")) m_saved = tz;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcZone() {
        if (m_saved) {
            setenv("TZ", m_saved->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    // Empty when TZ was not set at all; the destructor then removes the variable instead of
    // setting it to an empty text.
    std::optional<std::string> m_saved;
};

TEST(PeerReports, WhoisReportIsByteExact) {
    UtcZone utc;
    const std::time_t when = 1797417137;  // Wed Dec 16 10:32:17 2026 UTC
    // 3725 seconds are 1 * 3600 + 2 * 60 + 5, shown as 1:02:05: the hours get no leading zero, the
    // minutes and seconds do.
    EXPECT_EQ(FormatWhoisReport("walter123_40000", 8, 17, 3725, "9003 3 of 3 available", when),
              "Reported by Tulgo Peer Network remote host"
              "\r\nTime/date of report: Wed Dec 16 10:32:17 2026"
              "\r\nUser Name: walter123_40000"
              "\r\nConnection Type: DSL"
              "\r\nFiles shared: 17"
              "\r\nElapsed time online: 1:02:05"
              // The number and nothing else goes: the space after it stays.
              "\r\nTransfer Status:  3 of 3 available");
}

TEST(PeerReports, WhoisReportEdges) {
    UtcZone utc;
    struct Case {
        const char* what;
        uint16_t connectionType;
        uint32_t seconds;
        const char* availability;
        const char* type;      // expected connection type text
        const char* online;    // expected duration text
        const char* transfer;  // expected transfer status
    };
    const Case cases[] = {
        {"four characters are kept whole", 1, 59, "9003", "14.4K", "0:59", "9003"},
        {"five lose their first four", 10, 60, "9003x", "T3+", "1:00", "x"},
        {"an unknown class", 11, 3600, "", "Unknown", "1:00:00", ""},
        {"class 0", 0, 0, "8998 2 in queue (0 of 3 available)", "Unknown", "0:00",
         " 2 in queue (0 of 3 available)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text =
            FormatWhoisReport("u_1", c.connectionType, 0, c.seconds, c.availability, 0);
        // Time 0 has a one-digit day, which is padded to two columns, hence the two blanks after
        // "Jan".
        EXPECT_NE(text.find("\r\nTime/date of report: Thu Jan  1 00:00:00 1970\r\nUser Name: u_1"),
                  std::string::npos)
            << text;
        // The line end in the searched text makes the whole value count: a longer type that merely
        // starts the same would fail.
        EXPECT_NE(text.find(std::string("\r\nConnection Type: ") + c.type + "\r\n"),
                  std::string::npos);
        EXPECT_NE(text.find(std::string("\r\nElapsed time online: ") + c.online + "\r\n"),
                  std::string::npos);
        EXPECT_TRUE(text.ends_with(std::string("\r\nTransfer Status: ") + c.transfer)) << text;
    }
}

TEST(PeerReports, WhoisFailure) {
    EXPECT_EQ(FormatWhoisFailure("bob_12345", "User is not online"),
              "Whois query failed.\r\nUser: bob_12345\r\n\r\nUser is not online\r\n");
}

TEST(PeerReports, BusyReasons) {
    struct Case {
        const char* reason;
        bool busy;
        uint32_t position;
    };
    // In the overflow row 99999999999 exceeds the 32-bit maximum 4294967295, and the position is
    // clamped rather than wrapped.
    const Case cases[] = {
        {"Busy (7 in queue)", true, 7},
        {"Busy (0 in queue)", true, 0},
        {"Busy", true, 0},
        {"Busy now", true, 0},
        {"Busy(7 in queue)", true, 0},  // the space is part of the form
        {"Busy (x)", true, 0},
        {"Busy (99999999999 in queue)", true, UINT32_MAX},
        {"File not shared", false, 0},
        {"busy (3 in queue)", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // No row expects this value, so a parser that leaves the position untouched fails, even
        // for reasons that are not busy.
        uint32_t position = 12345;
        EXPECT_EQ(ParseBusyReason(c.reason, position), c.busy);
        EXPECT_EQ(position, c.position);
    }
}

}  // namespace
