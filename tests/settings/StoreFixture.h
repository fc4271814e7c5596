#pragma once
// A settings store with the built-in language texts, installed as the program's, its data folder
// a temporary one.
#include <gtest/gtest.h>

#include "core/Globals.h"
#include "core/LanguageTable.h"
#include "core/SettingsStore.h"
#include "support/ServicesFixture.h"
#include "support/TempDir.h"

namespace settingstest {

class StoreFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        g_programDir = dir.Path() + "/";
        language.LoadDefaults();
    }
    void TearDown() override { g_programDir.clear(); }

    testsupport::TempDir dir;
    CLanguageTable language;
    CSettingsStore settings;
    ServicesFixture scope{{.settings = &settings, .language = &language}};
};

}  // namespace settingstest
