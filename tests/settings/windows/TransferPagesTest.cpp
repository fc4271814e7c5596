// The file-transfer, queuing and bandwidth pages offscreen: each control's action and the keys
// it writes, the queue limits reaching the transfer manager at once, the networks told of a
// kick-down change, the bandwidth limits' least values as a secondary and as a primary, the
// held arrows' acceleration and the risky-file warning's suppressions.
#include <QLabel>

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "settings/windows/BandwidthThrottlePage.h"
#include "settings/windows/FileTransfersPage.h"
#include "settings/windows/PageFixture.h"
#include "settings/windows/QueuingPage.h"

namespace {

using pagetest::Keys;
using pagetest::PageFixture;

class TransferPagesTest : public PageFixture {
  protected:
    platform::ManualClock clock{5'000'000};
};

// Every key the file-transfer page's store step writes, at these values.
Keys StoredTransferKeys(int32_t purge, int32_t downloadComplete, int32_t pendingDownload,
                        int32_t uploadComplete) {
    return {{"Transfer_AutoPurgeInactiveUserSeconds", "i:" + std::to_string(purge)},
            {"Transfer_AutoPurgeInactiveUserEnabled", "i:1"},
            {"Transfer_AutoClearDownloadIncompleteSeconds", "i:600"},
            {"Transfer_AutoClearDownloadIncompleteEnabled", "i:0"},
            {"Transfer_AutoClearDownloadCompleteSeconds", "i:" + std::to_string(downloadComplete)},
            {"Transfer_AutoClearDownloadCompleteEnabled", "i:1"},
            {"Transfer_AutoClearUploadIncompleteSeconds", "i:300"},
            {"Transfer_AutoClearUploadIncompleteEnabled", "i:1"},
            {"Transfer_AutoClearUploadCompleteSeconds", "i:" + std::to_string(uploadComplete)},
            {"Transfer_AutoClearUploadCompleteEnabled", "i:1"},
            {"Transfer_PendingDownloadTimeout", "i:" + std::to_string(pendingDownload)},
            {"Transfer_RunningDownloadTimeout", "i:45"},
            {"Transfer_PendingUploadTimeout", "i:45"},
            {"Transfer_RunningUploadTimeout", "i:45"},
            {"SearchWnd_SwitchToTransWndOnDL", "i:1"},
            {"BrowseWnd_SwitchToTransWndOnDL", "i:1"},
            {"PermSurpressVirusWarning", "i:0"}};
}

TEST_F(TransferPagesTest, TheFileTransferPageStoresItsFieldsInRangeAndItsBoxes) {
    using P = CFileTransfersPage;
    const auto checked = [&](int id) { return Find<QCheckBox>(id)->isChecked(); };
    Open("FileTransfers");
    EXPECT_EQ(Find<QLabel>(P::kFolder)->text(), QStringLiteral("/home/user/Music/"));
    const std::vector<std::pair<int, const char*>> shown = {
        {1014, "60"}, {1010, "600"}, {1011, "300"}, {1012, "300"}, {1013, "300"},
        {1016, "45"}, {1036, "45"},  {1037, "45"},  {1038, "45"}};
    for (const auto& [id, text] : shown) EXPECT_EQ(Number(id)->text().toStdString(), text) << id;
    EXPECT_TRUE(checked(1059) && !checked(1053) && checked(1054) && checked(1055) &&
                checked(1056) && checked(P::kSwitchToTransfers));
    EXPECT_FALSE(checked(P::kExpanded) || checked(P::kSuppressForNow) ||
                 checked(P::kSuppressForGood));

    Run({
        // The first store writes every field and box of the page.
        {"2 seconds", [&] { TypeAndLeave(1014, "2"); }, StoredTransferKeys(5, 300, 45, 300), {}},
        // The fourth 9 would leave the range: the field refuses it.
        {"9999 seconds",
         [&] { TypeAndLeave(1011, "9999"); },
         {{"Transfer_AutoClearDownloadCompleteSeconds", "i:999"}},
         {}},
        {"a time-out of 10",
         [&] { TypeAndLeave(1016, "10"); },
         {{"Transfer_PendingDownloadTimeout", "i:30"}},
         {}},
        {"an arrow up",
         [&] { ClickArrow(1013, true); },
         {{"Transfer_AutoClearUploadCompleteSeconds", "i:301"}},
         {}},
        {"the incomplete downloads' box",
         [&] { Click(1053); },
         {{"Transfer_AutoClearDownloadIncompleteEnabled", "i:1"}},
         {}},
        {"no switch to the transfers",
         [&] { Click(P::kSwitchToTransfers); },
         {{"SearchWnd_SwitchToTransWndOnDL", "i:0"}, {"BrowseWnd_SwitchToTransWndOnDL", "i:0"}},
         {}},
        {"new downloads expanded",
         [&] { Click(P::kExpanded); },
         {{"TransferDownload_DefaultExpanded", "i:1"}},
         {}},
        {"no warning for now",
         [&] { Click(P::kSuppressForNow); },
         {{"!SurpressVirusWarning", "s:5000000"}},
         {}},
        {"and back", [&] { Click(P::kSuppressForNow); }, {{"!SurpressVirusWarning", "-"}}, {}},
    });

    // Turning the warning off for good asks first; No leaves it on and the key absent.
    prompts.answers = {ui::PromptAnswer::No};
    Run({
        {"never again, answered No",
         [&] { Click(P::kSuppressForGood); },
         {{"PermSurpressVirusWarning", "-"}},
         {}},
    });
    EXPECT_FALSE(checked(P::kSuppressForGood));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.icons.back(), ui::PromptIcon::Warning);
    EXPECT_NE(prompts.messages.back().find("Are you absolutely sure"), std::string::npos);
    prompts.answers = {ui::PromptAnswer::Yes};
    Run({
        {"never again, answered Yes",
         [&] { Click(P::kSuppressForGood); },
         {{"PermSurpressVirusWarning", "i:1"}},
         {}},
        {"unchecked without a question",
         [&] { Click(P::kSuppressForGood); },
         {{"PermSurpressVirusWarning", "i:0"}},
         {}},
    });
    EXPECT_EQ(prompts.messages.size(), 2u);

    // The folder chooser: a folder is stored and the incoming folder takes it at once.
    prompts.folders = {std::string("/data/in"), std::nullopt};
    Run({
        {"another folder",
         [&] { Click(P::kChange); },
         {{"IncomingFilePath", "s:/data/in"}},
         {"folder /data/in/"}},
        {"the chooser cancelled", [&] { Click(P::kChange); }, {}, {}},
    });
    EXPECT_EQ(Find<QLabel>(P::kFolder)->text(), QStringLiteral("/data/in/"));
    // The incoming folder shown does not exist here: the chooser opens in the home folder.
    EXPECT_EQ(prompts.folderStarts.front(), platform::HomeDir());

    Run({
        {"no warning for now again",
         [&] { Click(P::kSuppressForNow); },
         {{"!SurpressVirusWarning", "s:5000000"}},
         {}},
        {"Reset Defaults",
         [&] { Click(P::kReset); },
         {{"Transfer_AutoClearDownloadCompleteSeconds", "i:300"},
          {"Transfer_PendingDownloadTimeout", "i:45"},
          {"Transfer_AutoClearUploadCompleteSeconds", "i:300"},
          {"Transfer_AutoClearDownloadIncompleteEnabled", "i:0"},
          {"SearchWnd_SwitchToTransWndOnDL", "i:1"},
          {"BrowseWnd_SwitchToTransWndOnDL", "i:1"},
          {"TransferDownload_DefaultExpanded", "i:0"},
          {"Transfer_AutoPurgeInactiveUserSeconds", "i:60"},
          {"!SurpressVirusWarning", "-"}},
         {}},
    });
    EXPECT_EQ(Number(1011)->text(), QStringLiteral("300"));
    EXPECT_FALSE(checked(1053) || checked(P::kExpanded) || checked(P::kSuppressForNow));
    EXPECT_TRUE(checked(P::kSwitchToTransfers));
    ExpectSurvivesRestart();
}

TEST_F(TransferPagesTest, TheWarningStaysOffForHalfAnHourOfThisRunOnly) {
    Open("FileTransfers");
    Click(CFileTransfersPage::kSuppressForNow);
    delete window.data();
    clock.Advance(1'799'999);
    Open("FileTransfers");
    EXPECT_TRUE(Find<QCheckBox>(CFileTransfersPage::kSuppressForNow)->isChecked());
    delete window.data();
    clock.Advance(1);
    Open("FileTransfers");
    EXPECT_FALSE(Find<QCheckBox>(CFileTransfersPage::kSuppressForNow)->isChecked());
    // The run's suppression is no setting of the next start.
    ASSERT_TRUE(settings.Save());
    CSettingsStore again;
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.GetInt("!SurpressVirusWarning", -1), -1);
}

TEST_F(TransferPagesTest, TheQueueLimitsReachTheTransferManagerAtOnce) {
    using P = CQueuingPage;
    settings.SetInt("LocalConnectionType", 7);
    Run({
        // Opening shows the defaults and writes none of them.
        {"opening on a cable line",
         [&] { Open("Queuing"); },
         {{"SettingsWnd_LastOpenDlg", "s:Queuing"}},
         {}},
    });
    const std::vector<std::pair<int, const char*>> shown = {
        {1010, "6"}, {1011, "1"}, {1012, "6"}, {1013, "1"}, {P::kThreshold, "2"}};
    for (const auto& [id, text] : shown) EXPECT_EQ(Number(id)->text().toStdString(), text) << id;
    EXPECT_EQ(Find<QComboBox>(P::kSpeed)->currentText(), QStringLiteral("14.4"));
    Run({
        // A 0, and a digit that would leave the range, are refused as they are typed.
        {"0 uploads in all", [&] { TypeAndLeave(1012, "0"); }, {}, {}},
        {"an arrow up on downloads per user",
         [&] { ClickArrow(1011, true); },
         {{"TransferQueue_DownloadPerUser", "i:2"}},
         {"queue 6/2 6/1"}},
        {"250 downloads in all",
         [&] { TypeAndLeave(1010, "250"); },
         {{"TransferQueue_DownloadTotal", "i:25"}},
         {"queue 25/2 6/1"}},
        {"7 uploads per user",
         [&] { TypeAndLeave(1013, "7"); },
         {{"TransferQueue_UploadPerUser", "i:7"}},
         {"queue 25/2 6/7"}},
        {"no kick-down",
         [&] { Click(P::kKickdown); },
         {{"OpenNap_ConnTypeKickdownEnabled", "i:0"}},
         {"upload status ZOLP", "upload status OpenNap"}},
    });
    EXPECT_FALSE(Number(P::kThreshold)->isEnabled());
    EXPECT_FALSE(Find<QComboBox>(P::kSpeed)->isEnabled());
    Run({
        {"kick-down again",
         [&] { Click(P::kKickdown); },
         {{"OpenNap_ConnTypeKickdownEnabled", "i:1"}},
         {"upload status ZOLP", "upload status OpenNap"}},
        // Stored when chosen, not only when the list loses the focus.
        {"DSL reported",
         [&] { Choose(P::kSpeed, 8); },
         {{"OpenNap_ConnTypeKickdownSpec", "i:8"}},
         {"upload status ZOLP", "upload status OpenNap"}},
        {"from 0 uploads", [&] { TypeAndLeave(P::kThreshold, "0"); }, {}, {}},
        {"from 3 uploads",
         [&] { TypeAndLeave(P::kThreshold, "3"); },
         {{"OpenNap_ConnTypeKickdownThreshold", "i:3"}},
         {"upload status ZOLP", "upload status OpenNap"}},
    });
    EXPECT_EQ(transfers.UploadTotal(), 6);
    ExpectSurvivesRestart();

    // Stored values are shown as they are, a line type beyond the list as its last item.
    delete window.data();
    settings.SetInt("TransferQueue_DownloadTotal", 500);
    settings.SetInt("OpenNap_ConnTypeKickdownSpec", 12);
    Open("Queuing");
    EXPECT_EQ(Number(1010)->text(), QStringLiteral("500"));
    EXPECT_EQ(Find<QComboBox>(P::kSpeed)->currentIndex(), 10);
}

TEST_F(TransferPagesTest, TheBandwidthLimitsKeepTheirLeastValuesAndReachTheThrottle) {
    using P = CBandwidthThrottlePage;
    Run({
        // Opening shows the defaults and writes none of them.
        {"opening as a secondary",
         [&] { Open("BandwidthThrottle"); },
         {{"SettingsWnd_LastOpenDlg", "s:BandwidthThrottle"}},
         {}},
        {"500 in",
         [&] { TypeAndLeave(P::kIncoming, "500"); },
         {{"BandwidthThrottle_IncomingLimit", "i:2000"}},
         {"throttle in 2000 off, out 15000 off, every 4"}},
        // Below the throttle's own least value: stored as typed, the throttle applies its own.
        {"500 out",
         [&] { TypeAndLeave(P::kOutgoing, "500"); },
         {{"BandwidthThrottle_OutgoingLimit", "i:1000"}},
         {"throttle in 2000 off, out 2000 off, every 4"}},
        {"limit incoming",
         [&] { Click(P::kIncomingOn); },
         {{"BandwidthThrottle_IncomingEnabled", "i:1"}},
         {"throttle in 2000 on, out 2000 off, every 4"}},
        {"an arrow up",
         [&] { ClickArrow(P::kIncoming, true); },
         {{"BandwidthThrottle_IncomingLimit", "i:2250"}},
         {"throttle in 2250 on, out 2000 off, every 4"}},
        {"1 second between budgets",
         [&] { Choose(P::kInterval, 19); },
         {{"BandwidthThrottle_CounterLimit", "i:20"}},
         {"throttle in 2250 on, out 2000 off, every 20"}},
        {"10 seconds' average",
         [&] { Choose(P::kAveraging, 8); },
         {{"BandwidthMonitor_AvgDuration", "i:10"}},
         {"monitor 10 s"}},
        // The ninth digit would leave the range: the field refuses it.
        {"200000000 in",
         [&] { TypeAndLeave(P::kIncoming, "200000000"); },
         {{"BandwidthThrottle_IncomingLimit", "i:20000000"}},
         {"throttle in 20000000 on, out 2000 off, every 20"}},
    });
    EXPECT_EQ(Find<QComboBox>(P::kInterval)->currentText(), QStringLiteral("1 second"));
    delete window.data();
    Run({
        // A stored limit below the least shows as the least, which the throttle holds already.
        {"opening again shows the limit in force", [&] { Open("BandwidthThrottle"); }, {}, {}},
    });
    EXPECT_EQ(Number(P::kOutgoing)->text(), QStringLiteral("2000"));

    // As a primary giving the peer network 7000 bytes a second, from the next second on.
    peer.primary = true;
    peer.bandwidth = 7000;
    static_cast<P&>(Page()).RefreshRanges();
    Run({
        {"100 in as a primary",
         [&] { TypeAndLeave(P::kIncoming, "100"); },
         {{"BandwidthThrottle_IncomingLimit", "i:13500"}},
         {"throttle in 13500 on, out 9000 off, every 20"}},
        {"100 out as a primary",
         [&] { TypeAndLeave(P::kOutgoing, "100"); },
         {{"BandwidthThrottle_OutgoingLimit", "i:8000"}},
         {"throttle in 13500 on, out 9000 off, every 20"}},
    });
    EXPECT_EQ(Number(P::kIncoming)->StepMinimum(), 13500);
    EXPECT_EQ(Number(P::kOutgoing)->StepMinimum(), 9000);
    EXPECT_EQ(Number(P::kOutgoing)->StepMaximum(), 10000000);
    ExpectSurvivesRestart();
}

TEST_F(TransferPagesTest, TheLimitsArrowsMoveFasterTheLongerTheyAreHeld) {
    settings.SetInt("BandwidthThrottle_CounterLimit", 25);
    Open("BandwidthThrottle");
    EXPECT_EQ(Find<QComboBox>(CBandwidthThrottlePage::kInterval)->currentText(),
              QStringLiteral("200 ms"));
    CNumberEdit* field = Number(CBandwidthThrottlePage::kIncoming);
    field->SetValue(20000);
    QToolButton* up = field->UpButton();
    QTest::mousePress(up, Qt::LeftButton);
    clock.Advance(5000);
    Q_EMIT up->clicked();  // the arrow's repeat while held
    EXPECT_EQ(settings.GetInt("BandwidthThrottle_IncomingLimit", 0), 21000);
    clock.Advance(8000);
    Q_EMIT up->clicked();
    EXPECT_EQ(settings.GetInt("BandwidthThrottle_IncomingLimit", 0), 31000);
    QTest::mouseRelease(up, Qt::LeftButton);
    EXPECT_EQ(settings.GetInt("BandwidthThrottle_IncomingLimit", 0), field->text().toInt());
}

}  // namespace
