# Global service pointers and Set/Get pairs -> the one services structure (core/Services.h).
# Apply with: sed -E -i -f scripts/dev/services-rename.sed FILES...
# The headers that declared the old globals include core/Services.h, so no include changes follow.
# A setter whose argument holds nested parentheses two levels deep is not matched: change by hand.

# Plain global pointers.
s/\bg_settings\b/services().settings/g
s/\bg_language\b/services().language/g
s/\btheApp\b/services().app/g
s/\bg_networkManager\b/services().networkManager/g
s/\bg_socketManager\b/services().socketManager/g
s/\bg_incomingConnections\b/services().incomingConnections/g
s/\bg_colors\b/services().colors/g

# Setters: SetX(arg) -> services().x = arg (arguments with at most one inner pair of parentheses).
s/(^|[^.>:[:alnum:]_])SetBandwidthThrottle\(([^()]*(\([^()]*\))?[^()]*)\)/\1services().bandwidthThrottle = \2/g
s/(^|[^.>:[:alnum:]_])SetBandwidthMonitor\(([^()]*(\([^()]*\))?[^()]*)\)/\1services().bandwidthMonitor = \2/g
s/(^|[^.>:[:alnum:]_])SetUserNotice\(([^()]*(\([^()]*\))?[^()]*)\)/\1services().userNotice = \2/g
s/(^|[^.>:[:alnum:]_])SetMasterDelivery\(([^()]*(\([^()]*\))?[^()]*)\)/\1services().masterDelivery = \2/g
s/(^|[^.>[:alnum:]_])(ui::)?SetPrompts\(([^()]*(\([^()]*\))?[^()]*)\)/\1services().prompts = \3/g
s/(^|[^.>:[:alnum:]_])SetMasterWnd\(([^()]*(\([^()]*\))?[^()]*)\)/\1services().masterWnd = \2/g
s/(^|[^.>:[:alnum:]_])SetMainWindowHost\(([^()]*(\([^()]*\))?[^()]*)\)/\1services().mainWindowHost = \2/g
s/(^|[^.>:[:alnum:]_])SetUserLists\(([^()]*(\([^()]*\))?[^()]*)\)/\1services().userLists = \2/g
s/(^|[^.>:[:alnum:]_])SetPeerDatagramSocket\(([^()]*(\([^()]*\))?[^()]*)\)/\1services().peerDatagramSocket = \2/g
s/(^|[^.>:[:alnum:]_])SetTransferManager\(([^()]*(\([^()]*\))?[^()]*)\)/\1services().transferManager = \2/g
s/(^|[^.>:[:alnum:]_])SetIncomingFolder\(([^()]*(\([^()]*\))?[^()]*)\)/\1services().incomingFolder = \2/g

# Getters: X() -> services().x (member calls such as obj.X() are left alone).
s/(^|[^.>:[:alnum:]_])BandwidthThrottle\(\)/\1services().bandwidthThrottle/g
s/(^|[^.>:[:alnum:]_])BandwidthMonitor\(\)/\1services().bandwidthMonitor/g
s/(^|[^.>:[:alnum:]_])UserNotice\(\)/\1services().userNotice/g
s/(^|[^.>:[:alnum:]_])MasterDelivery\(\)/\1services().masterDelivery/g
s/(^|[^.>:[:alnum:]_])GetMasterWnd\(\)/\1services().masterWnd/g
s/(^|[^.>:[:alnum:]_])GetMainWindowHost\(\)/\1services().mainWindowHost/g
s/(^|[^.>:[:alnum:]_])UserLists\(\)/\1services().userLists/g
s/(^|[^.>:[:alnum:]_])PeerDatagramSocket\(\)/\1services().peerDatagramSocket/g
s/(^|[^.>:[:alnum:]_])TransferManager\(\)/\1services().transferManager/g
s/(^|[^.>:[:alnum:]_])IncomingFolder\(\)/\1services().incomingFolder/g

# The finish action's plain enum -> enum class FinishAction (net/FinishAction.h).
s/\bkFinishNone\b/FinishAction::None/g
s/\bkFinishExit\b/FinishAction::Exit/g
s/\bkFinishPowerOff\b/FinishAction::PowerOff/g
