#pragma once
// Small windows of every kind the panel manager opens, made through the window makers as the
// real windows of later subsystems will be.
#include <map>
#include <optional>
#include <string>

#include "MainFakes.h"
#include "mainwnd/roles/ChatWndRoles.h"
#include "mainwnd/roles/LibraryWndRoles.h"
#include "mainwnd/roles/SearchWndRoles.h"
#include "mainwnd/roles/SettingsWndRole.h"
#include "mainwnd/windows/WindowMakers.h"
#include "ui/windows/DockWnd.h"
#include "ui/windows/FloatWnd.h"

namespace maintest {

// Adds nothing to CDockWnd but its constructors, so the kinds made from it differ only in the name
// passed in.
class TestPanel : public CDockWnd {
  public:
    using CDockWnd::CDockWnd;
};

class TestHotlist : public CDockWnd, public ISimpleWndRole {
  public:
    TestHotlist() : CDockWnd("HotlistWnd") {}
    bool CreateWnd() override { return CreatePanel("Hotlist", QIcon()); }
};

class TestChannelList : public CDockWnd, public IChannelListWndRole {
  public:
    TestChannelList() : CDockWnd("ChannelListWnd") {}
    // The network is stored before the panel is created, so NetworkName already answers correctly
    // while creation runs.
    bool CreateWnd(const std::string& network) override {
        m_network = network;
        return CreatePanel("Channels of " + network, QIcon());
    }
    std::string NetworkName() const override { return m_network; }
    void RefreshList() override { ++refreshes; }
    // Channels are dropped, so a test can see that a refresh was asked for but not what was
    // listed.
    void AddChannel(std::string_view, uint32_t, uint32_t, std::string_view) override {}
    void SetListComplete(bool) override {}
    int refreshes = 0;

  private:
    std::string m_network;
};

class TestSearch : public CDockWnd, public ISearchWndRole {
  public:
    TestSearch() : CDockWnd("SearchWnd") {}
    // The search it is opened from is ignored, so query starts empty either way.
    bool CreateFrom(ISearchWndRole*) override { return CreatePanel("Search", QIcon()); }
    // Only the name is kept. SearchForName writes the same field, so query alone does not tell
    // which of the two was called.
    void SearchForFile(const std::string& name, const ContentHash&, uint32_t) override {
        query = name;
    }
    void SearchForName(const std::string& name) override { query = name; }
    // The same id for every instance, so two search windows cannot be told apart by it.
    uint32_t SearchId() const override { return 0; }
    void AddResult(std::unique_ptr<SearchResult>) override {}
    void SetSearchStatus(const SearchStatus&) override {}
    void RedrawResults() override {}
    std::string query;
};

class TestSimpleFloat : public CFloatWnd, public ISimpleWndRole {
  public:
    explicit TestSimpleFloat(std::string name) : CFloatWnd(std::move(name)) {}
    // The window name doubles as the title: "About" gives a float titled "About".
    bool CreateWnd() override { return CreateFloat(std::nullopt, WindowName(), QIcon()); }
};

class TestWhois : public CFloatWnd, public IWhoisWndRole {
  public:
    TestWhois() : CFloatWnd("WhoisWnd") {}
    // User and network are stored first, as in the channel list. The number is dropped.
    bool Open(const std::string& user, uint16_t, const std::string& network) override {
        m_user = user;
        m_network = network;
        return CreateFloat(std::nullopt, "Whois " + user, QIcon());
    }
    std::string NetworkName() const override { return m_network; }
    std::string UserName() const override { return m_user; }
    void Refresh() override { ++refreshes; }
    void SetResult(bool, std::string_view) override {}
    int refreshes = 0;

  private:
    std::string m_user;
    std::string m_network;
};

class TestSettings : public CFloatWnd, public ISettingsWndRole {
  public:
    TestSettings() : CFloatWnd("Settings") {}
    // Without a page the text "(last)" is stored, which lets a test tell an open with no page from
    // one that named a page.
    bool Create(const std::optional<std::string>& p) override {
        page = p.value_or("(last)");
        return CreateFloat(std::nullopt, "Settings", QIcon());
    }
    void SelectPage(const std::string& p) override { page = p; }
    // Without a page the current one stays: after ShowPage("A"), an empty request leaves page at
    // "A".
    void ShowPage(const std::optional<std::string>& p) override { page = p.value_or(page); }
    std::string page;
};

// One class plays both folder roles. Both kinds carry the window name "LibraryAddFolder", so kind,
// also used as the title, is what separates "add" from "pick".
class TestAddFolder : public CFloatWnd,
                      public ILibraryAddFolderWndRole,
                      public ILibraryPickFolderWndRole {
  public:
    explicit TestAddFolder(std::string kind)
        : CFloatWnd("LibraryAddFolder"), kind(std::move(kind)) {}
    bool Create(const std::string& argument) override {
        // The parameter hides the field of the same name, so this-> is needed to reach the field.
        this->argument = argument;
        return CreateFloat(std::nullopt, kind, QIcon());
    }
    std::string kind;
    std::string argument;
};

// Registers a maker for every kind.
inline void RegisterTestWindows() {
    // Has to be a reference: makers assigned to a copy would never reach the shared table. Each
    // maker creates a new window per call, and nothing here removes the makers again.
    CWindowMakers& m = WindowMakers();
    m.serversWnd = [] { return new TestPanel("ServersWnd"); };
    m.sharedFilesWnd = [] { return new TestPanel("SharedFilesWnd"); };
    m.transferWnd = [] { return new TestPanel("TransferWnd"); };
    m.bandwidthWnd = [] { return new TestPanel("BandwidthWnd"); };
    m.hotlistWnd = [] { return new TestHotlist(); };
    m.channelListWnd = [] { return new TestChannelList(); };
    m.searchWnd = [] { return new TestSearch(); };
    m.whoisWnd = [] { return new TestWhois(); };
    m.ignoreWnd = [] { return new TestSimpleFloat("IgnoreWnd"); };
    m.aboutWnd = [] { return new TestSimpleFloat("About"); };
    m.libEmptyWnd = [] { return new TestSimpleFloat("LibEmpty"); };
    m.settingsWnd = [] { return new TestSettings(); };
    m.libraryAddFolderWnd = [] { return new TestAddFolder("add"); };
    m.libraryPickFolderWnd = [] { return new TestAddFolder("pick"); };
}

}  // namespace maintest
