// The channel window's menus walked against their tables, their first marks, and what their
// items put into the input line or send.
#include <gtest/gtest.h>

#include <string>

#include "chat/ChannelMenus.h"
#include "core/LanguageTable.h"
#include "net/NetText.h"
#include "support/ServicesFixture.h"

namespace {

using namespace channelmenus;

// "id caption" per entry, "-" per separator, "name[...]" per popup; marks as "*" checked,
// "o" radio, "!" default, "~" grey after the caption.
std::string Walk(const CMenuModel& m) {
    // Built by recursion, one level per popup, so a whole menu tree compares as a single string
    // and a wrong order, caption or mark shows up in the failure text.
    std::string out;
    for (size_t i = 0; i < m.Count(); ++i) {
        const CMenuModel::Entry& e = m.At(i);
        // The bar goes in before an entry, not after it, so neither a menu nor a popup begins or
        // ends with one. Separators count as entries too, which gives "2101 Chat|-|2102 Ignore".
        if (!out.empty()) out += "|";
        if (e.separator) {
            out += "-";
            continue;
        }
        // A popup prints its caption and its nested walk only. Its id and flags are left out, so a
        // mark on the popup entry itself would not be noticed here.
        if (e.popup) {
            out += e.text + "[" + Walk(*e.popup) + "]";
            continue;
        }
        out += std::to_string(e.id) + " " + e.text;
        // Radio is tested first, so an entry carrying both flags prints "o" and not "*". Default
        // and grey are appended independently afterwards, always in the order "!" then "~".
        if (e.flags & CMenuModel::kRadio) {
            out += "o";
        } else if (e.flags & CMenuModel::kChecked) {
            out += "*";
        }
        if (e.flags & CMenuModel::kDefault) out += "!";
        if (e.flags & CMenuModel::kGrey) out += "~";
    }
    return out;
}

class ChannelMenusTest : public ::testing::Test {
  protected:
    // The body runs after both members are built, so the services already point at the table when
    // its defaults are loaded. Each test gets a new fixture, and with it a freshly loaded table.
    ChannelMenusTest() { language.LoadDefaults(); }
    // Must stay declared before scope, which takes its address. Members are destroyed in reverse
    // order, so the table also outlives the services that point at it.
    CLanguageTable language;
    ServicesFixture scope{{.language = &language}};
};

// The tail shared by the command menus of both network kinds when built from a default state: Join
// Channel is grey, the 300 limit carries the radio mark, and no time stamp format is marked.
const std::string kCommon =
    "2217 Hold Window Open After Part|2218 Join Channel~|2219 Part Channel|-|2221 Add To "
    "Favorite Channels|-|2224 Clear Window|Time Stamps[3051 hh:mm:ss|3050 hh:mm|3052 "
    "mm:ss]|Backscroll Limit[3000 100|3001 300o|3002 500|3003 1000|3004 5000|3005 10000]|-|2309 "
    "Help...";

TEST_F(ChannelMenusTest, UserMenusOfBothNetworkKinds) {
    // Ends inside the open "Advanced[" popup, so each expectation below has to supply that popup's
    // entries and the closing bracket.
    const std::string head =
        "2100 Send Message!|2101 Chat|-|2102 Ignore|2103 Unignore|-|2104 Whois|-|2105 Browse|2106 "
        "Add to Hotlist|-|Advanced[";
    // With true, the bans take optional minutes and there are /banip and /level entries. With
    // false, they take a reason and there are muzzle entries instead. Ids such as 2000 and 2012
    // appear in both, the latter with a different caption.
    EXPECT_EQ(Walk(UserMenu(true)),
              head +
                  "2000 Kick Now|-|2002 Kick+Ban Now|2003 Ban Now|2004 Unban Now|-|2015 /kickban "
                  "<user> [minutes]|2016 /ban <user> [minutes]|2017 /banip <user> <ip>[/nm] "
                  "[minutes]|2018 /unban <user>|-|2012 /setuserlevel <user> <5-230>|2013 /level "
                  "<user>]");
    EXPECT_EQ(Walk(UserMenu(false)),
              head +
                  "2000 Kick Now|2001 /kick <user> <reason>|-|2002 Kick+Ban Now|2003 Ban Now|2004 "
                  "Unban Now|-|2005 /kickban <user> <reason>|2006 /ban <user> <reason>|2007 /unban "
                  "<user> <reason>|-|2008 Muzzle Now|2009 Unmuzzle Now|-|2010 /muzzle <user> "
                  "<reason>|2011 /unmuzzle <user> <reason>|-|2012 /setuserlevel <user> <level>]");
    EXPECT_EQ(Walk(UnknownNameMenu()),
              "2003 Ban Now|2004 Unban Now|-|2016 /ban <user> [minutes]|2017 /banip <user> "
              "<ip>[/nm] [minutes]|2018 /unban <user>");
    EXPECT_EQ(Walk(ExitMenu()), "2220 Exit Channel");
}

TEST_F(ChannelMenusTest, OpenNapCommandsMenu) {
    EXPECT_EQ(Walk(CommandsMenu(false, {})),
              "2300 /action <text>|2301 /msg <user> <message>|2302 /whois <user>|2303 /ignore "
              "<user>|2304 /unignore <user>|-|2308 /opmsg <message>|-|Advanced[2200 /kick "
              "<user>|2201 /kickban <user>|2202 /ban <user>|2203 /unban <user>|2204 "
              "/clearbans|2205 /listbans|-|2206 /muzzle <user>|2207 /unmuzzle <user>|-|2208 "
              "/setuserlevel <user> <level>|-|2209 /topic <topic>|2210 /limit <maxusers>|2211 "
              "/minlevel <level>]|-|" +
                  kCommon);
}

TEST_F(ChannelMenusTest, PeerCommandsMenuWithItsAdminSubmenus) {
    // Only the two ends of the long string are checked here. The three admin popups between them
    // are walked one by one below, which keeps a failure readable.
    const std::string walked = Walk(CommandsMenu(true, {}));
    EXPECT_TRUE(
        walked.starts_with("2300 /action <text>|-|Admin Channel Config Commands[2234 "
                           "/setchannelname <channel>|2209 /topic <topic>|"))
        << walked;
    EXPECT_TRUE(walked.ends_with("]|-|" + kCommon)) << walked;
    CMenuModel menu = CommandsMenu(true, {});
    // Positions count separators: /action is 0, the separator is 1, so the popups sit at 2, 3 and
    // 4. The captions are asserted first so that a shifted menu stops the test before PopupAt is
    // dereferenced at a wrong place.
    ASSERT_EQ(menu.At(2).text, "Admin Channel Config Commands");
    ASSERT_EQ(menu.At(3).text, "Admin Level and Login Commands");
    ASSERT_EQ(menu.At(4).text, "Admin Kick/Ban Commands");
    // The ids do not follow the display order: 2216 stands between 2202 and 2203. The comparison
    // pins the position as well as the id and caption.
    EXPECT_EQ(Walk(*menu.PopupAt(4)),
              "2200 /kick <user>|2201 /kickban <user> [minutes]|2202 /ban <user> [minutes]|2216 "
              "/banip <user> <ip>[/nm] [minutes]|2203 /unban <user>|-|2205 /listbans|2204 "
              "/clearbans|-|Advanced[2288 /level_auth_kick <5-230>|2289 /level_auth_ban "
              "<5-230>|2290 /level_auth_unban <5-230>|2291 /level_auth_banip <5-230>|2258 "
              "/level_margin_kickban <5-230>|2252 /setdefbanmin <1-255>|2253 "
              "/level_override_defbanmin <5-230>|-|2270 /level_view_kick <5-230>|2271 "
              "/level_view_kickanon <5-230>|2272 /level_view_kickmaxlevel <5-255>|-|2273 "
              "/level_view_ban <5-230>|2274 /level_view_bananon <5-230>|2275 "
              "/level_view_banduration <5-230>|2276 /level_view_banmaxlevel <5-255>|-|2254 "
              "/setssbthreshsec <5-230>|2255 /setssbmin <1-230>|2256 /level_override_ssb "
              "<5-230>|2257 /level_override_floodkick <5-230>|-|2292 /level_auth_listbans "
              "<5-230>|2293 /level_auth_clearbans <5-230>]");
    EXPECT_EQ(Walk(*menu.PopupAt(3)),
              "2242 /level [user]|2208 /setuserlevel <user> <5-230>|-|2231 /setdeflevel "
              "<5-230>|2230 /setvoicelevel <5-230>|-|2236 /mklogin <5-230> <passphrase>|2237 "
              "/rmlogin <passphrase>|2238 /lslogin|2239 /clearlogins|-|Advanced[2284 "
              "/level_auth_setuserlevel <5-230>|2259 /level_margin_setuserlevel <0-230>|2283 "
              "/level_auth_setvoicelevel <5-230>|2285 /level_auth_setdeflevel <5-230>|-|2264 "
              "/level_view_ownlevelchange <5-230>|2265 /level_view_alllevelchange <5-230>|2266 "
              "/level_view_maxlevelchange <5-230>|-|2267 /level_view_ownlevelchangeanon "
              "<5-230>|2268 /level_view_alllevelchangeanon <5-230>|2269 "
              "/level_view_maxlevelchangeanon <5-230>|-|2279 /level_auth_login <5-230>|2280 "
              "/level_auth_loginedit <5-230>|2281 /level_auth_lslogin <5-230>|2282 "
              "/level_auth_clearlogins <5-230>]");
    // Here the Advanced popup is not the last entry: a separator, /savecfg and /loadcfg follow its
    // closing bracket.
    EXPECT_EQ(Walk(*menu.PopupAt(2)),
              "2234 /setchannelname <channel>|2209 /topic <topic>|2215 /setmotd <motd text>|2243 "
              "/motd|2210 /limit <maxusers>|2235 /setchannelvisible <0-1>|-|2232 /kickall|2213 "
              "/redirect <channel>|2246 /allowincomingredirect <0-1>|-|2233 /watchcmds "
              "[<minlevel> <maxlevel>]|-|Advanced[2286 /level_auth_topic <5-230>|2287 "
              "/level_auth_setmotd <5-230>|2294 /level_auth_setlimit <5-230>|2295 "
              "/level_auth_kickall <5-230>|2296 /level_auth_redirect <5-230>|2297 "
              "/level_auth_setchannelname <5-230>|2298 /level_auth_setchannelvisible <5-230>|2245 "
              "/level_auth_allowincomingredirect <5-230>|-|2250 /level_disp_voice <5-255>|2251 "
              "/level_disp_op <5-255>|-|2249 /level_auth_opmsg <5-230>|2262 /level_view_opmsg "
              "<5-230>|-|2263 /level_view_joinips <5-230>|2248 /level_view_longusernames "
              "<5-255>|2247 /level_view_longusernamechanges <5-255>|2278 "
              "/level_view_adminflaggedmsg <5-230>|2277 /level_view_adminflaggedmsgthresh "
              "<5-230>|-|2299 /level_auth_watchcmds <5-230>|2260 /level_margin_watchcmds "
              "<5-230>|2261 /level_override_watchcmdsfilter <5-255>]|-|2240 /savecfg "
              "<1-100>|2241 /loadcfg <1-1000>");
}

TEST_F(ChannelMenusTest, FirstMarksAndTheLargeBackscrollItems) {
    // Backscroll index 3 marks 3003, the limit of 1000, and time stamp mode 2 marks 3051, the
    // first format shown.
    CMenuModel menu = CommandsMenu(
        true, {.holdOpen = true, .local = true, .timeStampMode = 2, .backscrollIndex = 3});
    EXPECT_TRUE(menu.IsChecked(kHoldOpen));
    EXPECT_TRUE(menu.IsChecked(3051));
    EXPECT_FALSE(menu.IsChecked(3050));
    EXPECT_TRUE(menu.IsChecked(3003));
    const std::string walked = Walk(menu);
    // Join Channel is grey in the default state too; the local flag adds the grey on Part Channel.
    EXPECT_NE(walked.find("2218 Join Channel~|2219 Part Channel~"), std::string::npos) << walked;

    // These calls change the same menu one after another, so their order matters. The first drops
    // 3004 and 3005, since the limit in use, index 3, is not one of them.
    OfferLargeBackscroll(menu, false, 3);
    EXPECT_FALSE(menu.Has(3004));
    EXPECT_FALSE(menu.Has(3005));
    OfferLargeBackscroll(menu, true, 5);
    // Both large items are back in their old places, and the mark has moved: 3003 has lost its "o"
    // and 3005 has it.
    EXPECT_NE(Walk(menu).find("Backscroll Limit[3000 100|3001 300|3002 500|3003 1000|3004 "
                              "5000|3005 10000o]"),
              std::string::npos);
    // A large limit chosen before stays offered.
    OfferLargeBackscroll(menu, false, 5);
    EXPECT_TRUE(menu.Has(3005));
}

TEST_F(ChannelMenusTest, PrefillsAreTheCaptionsFirstWordAndABlankForARequiredArgument) {
    CMenuModel peer = CommandsMenu(true, {});
    CMenuModel nap = CommandsMenu(false, {});
    // An argument in square brackets is optional and adds no blank, even with angle brackets
    // inside: "/watchcmds [<minlevel> <maxlevel>]" gives "/watchcmds". "/banip <user> <ip>[/nm]
    // [minutes]" gives "/banip " with a single blank, however many arguments follow.
    const struct {
        CMenuModel* menu;
        uint32_t id;
        const char* prefill;
    } cases[] = {
        {&peer, 2209, "/topic "},   {&peer, 2216, "/banip "},    {&peer, 2232, "/kickall"},
        {&peer, 2242, "/level"},    {&peer, 2233, "/watchcmds"}, {&peer, 2300, "/action "},
        {&nap, 2301, "/msg "},      {&nap, 2204, "/clearbans"},  {&nap, 2308, "/opmsg "},
        {&peer, 2241, "/loadcfg "},
    };
    for (const auto& c : cases) {
        std::optional<std::string> text = CommandPrefill(*c.menu, c.id);
        // Asserted before the dereference on the next line. A failure ends the whole test, and the
        // printed id tells which row it was.
        ASSERT_TRUE(text) << c.id;
        EXPECT_EQ(*text, c.prefill) << c.id;
    }
    EXPECT_FALSE(CommandPrefill(nap, 2216));   // not on OpenNap
    // The item is on this menu, so being present is not enough to get a prefill.
    EXPECT_FALSE(CommandPrefill(peer, 2217));  // an option, not a command
}

TEST_F(ChannelMenusTest, UserAdminItemsSendOrFillWithTheName) {
    uint32_t ip = 0;
    ASSERT_TRUE(ParseDottedIPv4("10.1.2.3", ip));
    const struct {
        uint32_t id;
        bool peer;
        uint32_t shownIp;
        // True means the text is ready to send as it is; false means it goes into the input line
        // for the user to complete.
        bool send;
        // The trailing blank counts in the comparison. "/kick bob " waits for a reason, while
        // "/kickban bob" in row 2015 has none because its minutes are optional.
        const char* text;
    } cases[] = {
        {2000, true, 0, true, "/kick bob"},
        {2000, false, 0, true, "/kick bob"},
        {2001, false, 0, false, "/kick bob "},
        {2002, true, 0, true, "/kickban bob"},
        {2004, false, 0, true, "/unban bob"},
        {2008, false, 0, true, "/muzzle bob"},
        {2011, false, 0, false, "/unmuzzle bob "},
        {2012, true, 0, false, "/setuserlevel bob "},
        {2013, true, 0, true, "/level bob"},
        {2015, true, 0, false, "/kickban bob"},
        {2017, true, ip, false, "/banip bob 10.1.2.3"},
        {2017, true, 0, false, "/banip bob"},
        {2017, false, 0, false, "/banip bob"},
        {2018, true, 0, false, "/unban bob"},
    };
    for (const auto& c : cases) {
        auto command = UserAdminCommand(c.id, c.peer, "bob", c.shownIp);
        ASSERT_TRUE(command) << c.id;
        EXPECT_EQ(command->send, c.send) << c.id;
        EXPECT_EQ(command->text, c.text) << c.id;
    }
    // Each id belongs to the other network kind's user menu: 2001 is listed only for false and
    // 2013 only for true, so the mismatched pair yields no command.
    EXPECT_FALSE(UserAdminCommand(2001, true, "bob", 0));
    EXPECT_FALSE(UserAdminCommand(2013, false, "bob", 0));
}

}  // namespace
