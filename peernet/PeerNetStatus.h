#pragma once
// The texts that show the peer network's state: the title bar's, the Networks window's strip,
// and the connection panel's caption and detail line. A primary's give its links, secondaries
// and searches of the last whole minute; a secondary's its uplink.
#include <cstdint>
#include <string>

class CPeerNetContext;

namespace peerstatus {

// Text slots of the texts.
constexpr int kTextOffline = 4000;
constexpr int kTextOnline = 4001;
constexpr int kTextPrimaryConnections = 4002;
constexpr int kTextSecondaryConnections = 4003;
constexpr int kTextSeeking = 4004;
constexpr int kTextConnecting = 4005;
constexpr int kTextReady = 4006;
constexpr int kTextFinding = 4007;
constexpr int kTextDetailReady = 4008;
constexpr int kTextDetailFinding = 4009;
constexpr int kTextDetailOffline = 4010;
constexpr int kTextNoCacheHost = 2619;
constexpr int kTextDetailNoCacheHost = 2620;
constexpr int kTextNoAnswer = 2621;
constexpr int kTextTried = 2622;
constexpr int kTextDetailNoAnswer = 2623;
constexpr int kTextAnd = 2624;
constexpr int kTextMore = 2625;

// Running and not connected with nothing to try: no cache host is configured and no other node
// is known, so finding the network would go on for ever.
bool LacksCacheHost(const CPeerNetContext& context);
// Running and not connected, and every cache host was tried without an answer from any: the
// texts say so and name the entries, while the queries go on.
bool NoCacheHostAnswers(const CPeerNetContext& context);
// Its dots and a seeking primary's link count blink with the wall clock's seconds.
std::string StatusBarText(const CPeerNetContext& context, int64_t wallSeconds);
std::string PanelText(const CPeerNetContext& context);
std::string StateCaption(const CPeerNetContext& context);
std::string StateDetail(const CPeerNetContext& context);

}  // namespace peerstatus
