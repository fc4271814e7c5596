/*
 * Builds the channel window's menus from lists of ids and captions, and turns a chosen item into
 * command text. CommandsMenu and UserMenu return models by value, the peer flag choosing between
 * two command sets. Text then comes by two routes: CommandPrefill cuts it from the caption in the
 * built menu, while UserAdminCommand goes by the id alone and adds the user's name. The Mark
 * functions and OfferLargeBackscroll later change a built Commands menu, finding items by id, so
 * ids must agree between the builders and these functions.
 */
#include "chat/ChannelMenus.h"

#include <initializer_list>

#include "core/LanguageTable.h"
#include "net/NetText.h"

namespace channelmenus {

namespace {

// id 0: a separator; slot: a language text instead of the caption.
struct Item {
    // Zero cannot serve as a command id: Add makes a separator of it and drops any caption or slot
    // given with it.
    uint32_t id = 0;
    const char* caption = "";
    int slot = 0;
};

void Add(CMenuModel& menu, std::initializer_list<Item> items) {
    for (const Item& i : items) {
        if (i.id == 0) {
            menu.AppendSeparator();
        } else {
            menu.Append(i.id, i.slot ? LangText(i.slot) : i.caption);
        }
    }
}

constexpr Item kSep{};

// The parent takes ownership of the new, empty submenu; the reference returned points into it and
// is good only while the parent keeps it.
CMenuModel& Popup(CMenuModel& menu, int slot) {
    return *menu.AppendPopup(LangText(slot), std::make_unique<CMenuModel>());
}

// UserAdminCommand switches on these ids, and the captions here only show the syntax. A new or
// renumbered item needs a case there, or choosing it gives no command.
void AddUserAdmin(CMenuModel& admin, bool peer) {
    if (peer) {
        Add(admin, {{2000, "", 605},
                    kSep,
                    {2002, "", 606},
                    {2003, "", 607},
                    {2004, "", 608},
                    kSep,
                    {2015, "/kickban <user> [minutes]"},
                    {2016, "/ban <user> [minutes]"},
                    {2017, "/banip <user> <ip>[/nm] [minutes]"},
                    {2018, "/unban <user>"},
                    kSep,
                    {2012, "/setuserlevel <user> <5-230>"},
                    {2013, "/level <user>"}});
        return;
    }
    // Most commands come twice: the language-text item sends the bare command, the captioned one
    // waits in the input line for a reason. 2000 sends "/kick bob", 2001 fills in "/kick bob " to
    // be finished.
    Add(admin, {{2000, "", 605},
                {2001, "/kick <user> <reason>"},
                kSep,
                {2002, "", 606},
                {2003, "", 607},
                {2004, "", 608},
                kSep,
                {2005, "/kickban <user> <reason>"},
                {2006, "/ban <user> <reason>"},
                {2007, "/unban <user> <reason>"},
                kSep,
                {2008, "", 619},
                {2009, "", 620},
                kSep,
                {2010, "/muzzle <user> <reason>"},
                {2011, "/unmuzzle <user> <reason>"},
                kSep,
                {2012, "/setuserlevel <user> <level>"}});
}

// The captions are data as well as labels, since CommandPrefill takes the typed text from them.
// Rewording one, or changing '<' to '[' after the first blank, changes what lands in the input
// line.
void AddPeerAdmin(CMenuModel& menu) {
    CMenuModel& config = Popup(menu, 647);
    Add(config, {{2234, "/setchannelname <channel>"},
                 {2209, "/topic <topic>"},
                 {2215, "/setmotd <motd text>"},
                 {2243, "/motd"},
                 {2210, "/limit <maxusers>"},
                 {2235, "/setchannelvisible <0-1>"},
                 kSep,
                 {2232, "/kickall"},
                 {2213, "/redirect <channel>"},
                 {2246, "/allowincomingredirect <0-1>"},
                 kSep,
                 {2233, "/watchcmds [<minlevel> <maxlevel>]"},
                 kSep});
    // Each entry of the three nested submenus under slot 648 is a name from the settings table
    // with a slash in front, so a setting renamed there has to be renamed here too.
    Add(Popup(config, 648), {{2286, "/level_auth_topic <5-230>"},
                             {2287, "/level_auth_setmotd <5-230>"},
                             {2294, "/level_auth_setlimit <5-230>"},
                             {2295, "/level_auth_kickall <5-230>"},
                             {2296, "/level_auth_redirect <5-230>"},
                             {2297, "/level_auth_setchannelname <5-230>"},
                             {2298, "/level_auth_setchannelvisible <5-230>"},
                             {2245, "/level_auth_allowincomingredirect <5-230>"},
                             kSep,
                             {2250, "/level_disp_voice <5-255>"},
                             {2251, "/level_disp_op <5-255>"},
                             kSep,
                             {2249, "/level_auth_opmsg <5-230>"},
                             {2262, "/level_view_opmsg <5-230>"},
                             kSep,
                             {2263, "/level_view_joinips <5-230>"},
                             {2248, "/level_view_longusernames <5-255>"},
                             {2247, "/level_view_longusernamechanges <5-255>"},
                             {2278, "/level_view_adminflaggedmsg <5-230>"},
                             {2277, "/level_view_adminflaggedmsgthresh <5-230>"},
                             kSep,
                             {2299, "/level_auth_watchcmds <5-230>"},
                             {2260, "/level_margin_watchcmds <5-230>"},
                             {2261, "/level_override_watchcmdsfilter <5-255>"}});
    // Added after the nested submenu so that these items come below it.
    Add(config, {kSep, {2240, "/savecfg <1-100>"}, {2241, "/loadcfg <1-1000>"}});

    CMenuModel& level = Popup(menu, 646);
    Add(level, {{2242, "/level [user]"},
                {2208, "/setuserlevel <user> <5-230>"},
                kSep,
                {2231, "/setdeflevel <5-230>"},
                {2230, "/setvoicelevel <5-230>"},
                kSep,
                {2236, "/mklogin <5-230> <passphrase>"},
                {2237, "/rmlogin <passphrase>"},
                {2238, "/lslogin"},
                {2239, "/clearlogins"},
                kSep});
    Add(Popup(level, 648), {{2284, "/level_auth_setuserlevel <5-230>"},
                            {2259, "/level_margin_setuserlevel <0-230>"},
                            {2283, "/level_auth_setvoicelevel <5-230>"},
                            {2285, "/level_auth_setdeflevel <5-230>"},
                            kSep,
                            {2264, "/level_view_ownlevelchange <5-230>"},
                            {2265, "/level_view_alllevelchange <5-230>"},
                            {2266, "/level_view_maxlevelchange <5-230>"},
                            kSep,
                            {2267, "/level_view_ownlevelchangeanon <5-230>"},
                            {2268, "/level_view_alllevelchangeanon <5-230>"},
                            {2269, "/level_view_maxlevelchangeanon <5-230>"},
                            kSep,
                            {2279, "/level_auth_login <5-230>"},
                            {2280, "/level_auth_loginedit <5-230>"},
                            {2281, "/level_auth_lslogin <5-230>"},
                            {2282, "/level_auth_clearlogins <5-230>"}});

    CMenuModel& kick = Popup(menu, 645);
    Add(kick, {{2200, "/kick <user>"},
               {2201, "/kickban <user> [minutes]"},
               {2202, "/ban <user> [minutes]"},
               {2216, "/banip <user> <ip>[/nm] [minutes]"},
               {2203, "/unban <user>"},
               kSep,
               {2205, "/listbans"},
               {2204, "/clearbans"},
               kSep});
    Add(Popup(kick, 648), {{2288, "/level_auth_kick <5-230>"},
                           {2289, "/level_auth_ban <5-230>"},
                           {2290, "/level_auth_unban <5-230>"},
                           {2291, "/level_auth_banip <5-230>"},
                           {2258, "/level_margin_kickban <5-230>"},
                           {2252, "/setdefbanmin <1-255>"},
                           {2253, "/level_override_defbanmin <5-230>"},
                           kSep,
                           {2270, "/level_view_kick <5-230>"},
                           {2271, "/level_view_kickanon <5-230>"},
                           {2272, "/level_view_kickmaxlevel <5-255>"},
                           kSep,
                           {2273, "/level_view_ban <5-230>"},
                           {2274, "/level_view_bananon <5-230>"},
                           {2275, "/level_view_banduration <5-230>"},
                           {2276, "/level_view_banmaxlevel <5-255>"},
                           kSep,
                           {2254, "/setssbthreshsec <5-230>"},
                           {2255, "/setssbmin <1-230>"},
                           {2256, "/level_override_ssb <5-230>"},
                           {2257, "/level_override_floodkick <5-230>"},
                           kSep,
                           {2292, "/level_auth_listbans <5-230>"},
                           {2293, "/level_auth_clearbans <5-230>"}});
}

// Some ids, such as 2202, also occur in the peer lists with another caption. CommandsMenu adds one
// set or the other, so an id stays unique within a built menu.
void AddOpenNapCommands(CMenuModel& menu) {
    Add(menu, {{2301, "/msg <user> <message>"},
               {2302, "/whois <user>"},
               {2303, "/ignore <user>"},
               {2304, "/unignore <user>"},
               kSep,
               {2308, "/opmsg <message>"},
               kSep});
    Add(Popup(menu, 616), {{2200, "/kick <user>"},
                           {2201, "/kickban <user>"},
                           {2202, "/ban <user>"},
                           {2203, "/unban <user>"},
                           {2204, "/clearbans"},
                           {2205, "/listbans"},
                           kSep,
                           {2206, "/muzzle <user>"},
                           {2207, "/unmuzzle <user>"},
                           kSep,
                           {2208, "/setuserlevel <user> <level>"},
                           kSep,
                           {2209, "/topic <topic>"},
                           {2210, "/limit <maxusers>"},
                           {2211, "/minlevel <level>"}});
}

// The position is the backscroll index and the id is kBackscrollFirst plus it: index 3 is "1000"
// with id 3003. The last two are the large limits that OfferLargeBackscroll removes and puts back.
constexpr const char* kBackscrollCaptions[kBackscrollIndices] = {"100",  "300",  "500",
                                                                 "1000", "5000", "10000"};

// Recognises the submenu by its first item, which must therefore stay in place;
// OfferLargeBackscroll deletes from index 4 up only. Callers must expect null when the item is not
// found.
CMenuModel* BackscrollMenu(CMenuModel& commands) {
    CMenuModel::Found f = commands.Find(kBackscrollFirst);
    return f.menu;
}

}  // namespace

CMenuModel UserMenu(bool peer) {
    CMenuModel menu;
    Add(menu, {{kSendMessage, "", 609},
               {kChat, "", 610},
               kSep,
               {kIgnore, "", 611},
               {kUnignore, "", 612},
               kSep,
               {kWhois, "", 613},
               kSep,
               {kBrowse, "", 614},
               {kAddToHotlist, "", 615},
               kSep});
    AddUserAdmin(Popup(menu, 616), peer);
    menu.SetDefault(kSendMessage);
    return menu;
}

// UserAdminCommand answers these ids in its first switch, before it looks at the network kind, so
// one menu serves both. An item such as 2015 would give nothing on a network that is not peer.
CMenuModel UnknownNameMenu() {
    CMenuModel menu;
    Add(menu, {{2003, "", 607},
               {2004, "", 608},
               kSep,
               {2016, "/ban <user> [minutes]"},
               {2017, "/banip <user> <ip>[/nm] [minutes]"},
               {2018, "/unban <user>"}});
    return menu;
}

// The items go in first and the marks last, because the marks are set by id on items that must
// already be there.
CMenuModel CommandsMenu(bool peer, const CommandsState& state) {
    CMenuModel menu;
    menu.Append(2300, "/action <text>");
    if (peer) {
        menu.AppendSeparator();
        AddPeerAdmin(menu);
        menu.AppendSeparator();
    } else {
        AddOpenNapCommands(menu);
        menu.AppendSeparator();
    }
    Add(menu, {{kHoldOpen, "", 629},
               {kJoin, "", 630},
               {kPart, "", 631},
               kSep,
               {kAddFavorite, "", 640},
               kSep,
               {kClear, "", 643}});
    // The ids follow the mode numbers, not the order shown: the top item is mode 2 with id 3051.
    // Marks must therefore go by id, not by position.
    Add(Popup(menu, 642), {{kTimeStampBase + 2, "hh:mm:ss"},
                           {kTimeStampBase + 1, "hh:mm"},
                           {kTimeStampBase + 3, "mm:ss"}});
    // All six limits go in, the large ones included; it takes a later OfferLargeBackscroll call to
    // remove those.
    CMenuModel& backscroll = Popup(menu, 644);
    for (int i = 0; i < kBackscrollIndices; ++i)
        backscroll.Append(kBackscrollFirst + static_cast<uint32_t>(i), kBackscrollCaptions[i]);
    Add(menu, {kSep, {kHelp, "", 618}});

    // Join starts greyed whatever the state holds.
    menu.SetGrey(kJoin, true);
    menu.SetGrey(kPart, state.local);
    menu.SetChecked(kHoldOpen, state.holdOpen);
    MarkTimeStamps(menu, state.timeStampMode);
    MarkBackscroll(menu, state.backscrollIndex);
    return menu;
}

CMenuModel ExitMenu() {
    CMenuModel menu;
    menu.Append(kExit, LangText(604));
    return menu;
}

// The result follows the menu passed in: 2211 gives "/minlevel " from the OpenNap menu and none
// from the peer one.
std::optional<std::string> CommandPrefill(CMenuModel& commands, uint32_t id) {
    // The range also covers plain items such as kHoldOpen (2217) and kClear (2224), whose language
    // texts the slash test below is there to turn away.
    if (id < 2200 || id > 2308) return std::nullopt;
    CMenuModel::Found f = commands.Find(id);
    if (!f.menu) return std::nullopt;
    const std::string& caption = f.menu->At(f.position).text;
    if (!caption.starts_with('/')) return std::nullopt;
    const size_t blank = caption.find(' ');
    if (blank == std::string::npos) return caption;
    std::string text = caption.substr(0, blank);
    // The blank lets a required argument be typed straight on: "/topic <topic>" gives "/topic ".
    // An optional one starts with '[', so "/level [user]" and "/watchcmds [<minlevel> <maxlevel>]"
    // give the bare command. The length test keeps the index inside a caption that ends in a
    // blank.
    if (blank + 1 < caption.size() && caption[blank + 1] == '<') text += ' ';
    return text;
}

// The first switch holds the ids whose text is the same on both networks; the rest depend on peer.
// An id of the other kind gives none: 2001 on a peer network, 2015 elsewhere.
std::optional<UserCommand> UserAdminCommand(uint32_t id, bool peer, std::string_view user,
                                            uint32_t shownIp) {
    const std::string u(user);
    const auto send = [&](const char* command) { return UserCommand{true, command + u}; };
    // A blank is passed as the ending where a level or reason is to follow, as in "/setuserlevel
    // bob ". Forms with optional minutes leave it out, so "/ban bob" can be sent as it stands.
    const auto fill = [&](const char* command, const char* after = "") {
        return UserCommand{false, command + u + after};
    };
    switch (id) {
        case 2000:
            return send("/kick ");
        case 2002:
            return send("/kickban ");
        case 2003:
            return send("/ban ");
        case 2004:
            return send("/unban ");
        case 2012:
            return fill("/setuserlevel ", " ");
        // The unknown-name menu offers the host's ban commands on either network.
        case 2016:
            return fill("/ban ");
        case 2017:
            return UserCommand{false,
                               "/banip " + u + (shownIp ? " " + FormatDottedIPv4(shownIp) : "")};
        case 2018:
            return fill("/unban ");
        default:
            break;
    }
    // Each path in here returns, so a peer id cannot reach the list below, where 2005 would become
    // a kickban awaiting a reason.
    if (peer) {
        switch (id) {
            case 2013:
                return send("/level ");
            case 2015:
                return fill("/kickban ");
            default:
                return std::nullopt;
        }
    }
    switch (id) {
        case 2001:
            return fill("/kick ", " ");
        case 2005:
            return fill("/kickban ", " ");
        case 2006:
            return fill("/ban ", " ");
        case 2007:
            return fill("/unban ", " ");
        case 2008:
            return send("/muzzle ");
        case 2009:
            return send("/unmuzzle ");
        case 2010:
            return fill("/muzzle ", " ");
        case 2011:
            return fill("/unmuzzle ", " ");
        default:
            return std::nullopt;
    }
}

// Sets all three items either way, so the old mark clears without being remembered. Mode 2 checks
// 3051 and unchecks 3050 and 3052.
void MarkTimeStamps(CMenuModel& commands, int mode) {
    for (int m = 1; m <= 3; ++m)
        commands.SetChecked(kTimeStampBase + static_cast<uint32_t>(m), m == mode);
}

void MarkBackscroll(CMenuModel& commands, int index) {
    CMenuModel* menu = BackscrollMenu(commands);
    // An empty submenu has no last position for the Count() - 1 below.
    if (!menu || menu->Empty()) return;
    const int at = menu->IndexOf(kBackscrollFirst + static_cast<uint32_t>(index));
    // The item may be missing, as index 5 is once the large limits are removed. Four items remain
    // then, and the position passed is 4, one past the last, which names none of them.
    menu->CheckRadio(0, menu->Count() - 1, at < 0 ? menu->Count() : static_cast<size_t>(at));
}

void OfferLargeBackscroll(CMenuModel& commands, bool allowed, int index) {
    CMenuModel* menu = BackscrollMenu(commands);
    if (!menu) return;
    // A large limit already in use is not taken away: with index 4 nothing is deleted and the next
    // test ends the call. With index 1, items 3004 and 3005 go, and the mark need not move.
    if (!allowed && index < kLargeBackscrollFirst) {
        for (int i = kLargeBackscrollFirst; i < kBackscrollIndices; ++i)
            menu->Delete(kBackscrollFirst + static_cast<uint32_t>(i));
        return;
    }
    if (!allowed) return;
    for (int i = kLargeBackscrollFirst; i < kBackscrollIndices; ++i) {
        const uint32_t id = kBackscrollFirst + static_cast<uint32_t>(i);
        // The test keeps repeated calls from adding a limit twice. The removed items were the last
        // two, so appending them in ascending order restores the original order.
        if (menu->IndexOf(id) < 0) menu->Append(id, kBackscrollCaptions[i]);
    }
    // Marking has to follow the appends, since the chosen index may be an item only just put back.
    MarkBackscroll(commands, index);
}

}  // namespace channelmenus
