#pragma once
// The "Appearance" page of the Settings window: the two built-in colour schemes, colour-scheme
// files (.clr) loaded and saved, a search for scheme files other users share, the language file
// and the three program fonts, and a link to the web page about language files. Colour changes
// show in every window at once; language and font changes at the next start.
#include <QRect>

#include "settings/windows/SettingsPage.h"

class QPushButton;
struct ProgramFontSettings;

class CColorMasterPage final : public CSettingsPage {
    Q_OBJECT
  public:
    enum : int {
        kIdDarkScheme = 1017,
        kIdLightScheme = 1031,
        kIdLoadScheme = 1032,
        kIdSaveScheme = 1034,
        kIdSearchSchemes = 1090,
        kIdLoadLanguage = 1094,
        kIdResetLanguage = 1095,
        kIdNormalFont = 1096,
        kIdLargeFont = 1107,
        kIdDynamicFont = 1111,
    };
    // The page about language files, on the product's web site.
    static constexpr const char* kLanguagePagePath = "/v27/help/language.html";

    explicit CColorMasterPage(QWidget* parent);

    QPushButton* Button(int id) const;
    // Where the link can be clicked, in pixels of the page (the left part of its text).
    static QRect LinkRect();

    void OnLoadScheme(int scheme);
    void OnLoadSchemeFile();
    void OnSaveSchemeFile();
    void OnSearchSchemeFiles();
    void OnLoadLanguageFile();
    void OnResetLanguage();
    void OnChangeFont(const ProgramFontSettings& which, const QFont& current);

    static void Register();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void Tell(const std::string& text);
};
