#pragma once
// Registers the maker of every settings page that is built, so the Settings window shows them.
void RegisterSettingsPages();
