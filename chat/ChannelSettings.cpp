/*
 * Holds the channel settings' names and default values in one table, and finds a setting by name.
 * The position in the table ties everything together: Find turns it into an Id, and Values keeps
 * each current value at the same index. Reset fills those values from the table.
 */
#include "chat/ChannelSettings.h"

namespace chanset {

// The order must match the Id enumeration, because Find casts the position to an Id. An entry
// inserted or moved here alone would shift the later names onto other settings' Ids.
const std::array<Entry, Count> kTable = {{
    {"setdeflevel", 65},
    {"setvoicelevel", 50},
    {"level_override_floodkick", 190},
    {"level_margin_setuserlevel", 5},
    {"level_auth_setuserlevel", 190},
    {"level_auth_setdeflevel", 190},
    {"level_disp_op", 120},
    {"level_disp_voice", 120},
    {"level_auth_setvoicelevel", 170},
    {"level_auth_loginedit", 215},
    {"level_auth_login", 20},
    {"level_auth_lslogin", 225},
    {"setdefbanmin", 5},
    {"level_override_defbanmin", 165},
    {"setssbthreshsec", 25},
    {"setssbmin", 2},
    {"level_override_ssb", 120},
    {"level_view_joinips", 120},
    {"level_margin_kickban", 10},
    {"level_auth_banip", 155},
    {"level_auth_topic", 110},
    {"level_auth_setmotd", 120},
    {"level_auth_kick", 140},
    {"level_auth_ban", 150},
    {"level_auth_unban", 155},
    {"level_auth_listbans", 160},
    {"level_auth_clearbans", 170},
    {"level_auth_setlimit", 190},
    {"level_auth_kickall", 200},
    {"level_auth_redirect", 210},
    {"level_auth_setchannelname", 215},
    {"level_auth_watchcmds", 200},
    {"level_margin_watchcmds", 10},
    {"level_auth_opmsg", 130},
    {"level_view_opmsg", 130},
    {"level_view_ownlevelchange", 70},
    {"level_view_alllevelchange", 125},
    {"level_view_maxlevelchange", 220},
    {"level_view_ownlevelchangeanon", 40},
    {"level_view_alllevelchangeanon", 55},
    {"level_view_maxlevelchangeanon", 180},
    {"level_view_kick", 55},
    {"level_view_kickmaxlevel", 255},
    {"level_view_kickanon", 40},
    {"level_view_ban", 55},
    {"level_view_banmaxlevel", 255},
    {"level_view_bananon", 40},
    {"level_view_banduration", 40},
    {"level_auth_setchannelvisible", 220},
    {"setchannelvisible", 1},
    {"level_override_watchcmdsfilter", 235},
    {"level_auth_clearlogins", 225},
    {"level_view_adminflaggedmsg", 40},
    {"level_view_adminflaggedmsgthresh", 140},
    {"level_view_longusernames", 255},
    {"level_view_longusernamechanges", 255},
    {"allowincomingredirect", 1},
    {"level_auth_allowincomingredirect", 210},
}};

// The match is exact, including case, and takes no leading slash: "setvoicelevel" gives the Id of
// value 1, "/setvoicelevel" gives none.
std::optional<Id> Find(std::string_view name) {
    for (size_t i = 0; i < kTable.size(); ++i)
        if (kTable[i].name == name) return static_cast<Id>(i);
    return std::nullopt;
}

// Overwrites every setting the table lists, so values changed earlier are lost; index 0, for
// example, goes back to 65.
void Values::Reset() {
    for (size_t i = 0; i < kTable.size(); ++i) m_values[i] = kTable[i].defaultValue;
}

}  // namespace chanset
