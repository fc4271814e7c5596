#pragma once
// The services a test runs with. Construction saves services() and installs the given members
// (all others null); destruction puts the saved structure back, so no test leaves a dangling
// service behind for the next one.
//
// Declare it after the objects it points at, so it is destroyed (and the services emptied) before
// them, as app/main.cpp empties the services before the objects go:
//
//     CSettingsStore settings;
//     CLanguageTable language;
//     ServicesFixture serviceScope{{.settings = &settings, .language = &language}};
//
// Members can also be set later through the fixture (serviceScope->bandwidthMonitor = &monitor).
// ServicesFixture scope{services()} keeps what is installed (a base fixture's services) and
// restores exactly that afterwards.
#include "core/Services.h"

class ServicesFixture {
  public:
    explicit ServicesFixture(const Services& installed = {}) : m_saved(services()) {
        services() = installed;
    }
    ~ServicesFixture() { services() = m_saved; }
    ServicesFixture(const ServicesFixture&) = delete;
    ServicesFixture& operator=(const ServicesFixture&) = delete;

    Services* operator->() const { return &services(); }
    Services& operator*() const { return services(); }

  private:
    Services m_saved;
};
