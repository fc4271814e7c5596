#pragma once
// The setup wizard: a modal dialog of pages lying on top of each other, exactly the page of the
// current step shown. It walks the user through the name, the location, the incoming folder, the
// connection type, the network (the automatic connection test, or by hand the proxy and the two
// ports), the colour scheme and a page of tips; Finish writes everything at once. Nothing is
// written while the user moves between pages.
#include <QDialog>
#include <map>
#include <optional>

#include "settings/WizardSettings.h"
#include "settings/WizardSteps.h"

class CConnectionTestPage;
class CWizardPage;

class CSetupWizardDlg final : public QDialog {
    Q_OBJECT
  public:
    explicit CSetupWizardDlg(QWidget* parent = nullptr);
    ~CSetupWizardDlg() override;

    int Step() const { return m_step; }
    // Sets the step and enters it (its page shown, its entry action run).
    void SetStep(int step);
    CWizardPage* Page(WizardPage page) const;
    CWizardPage* CurrentPage() const;
    CConnectionTestPage* TestPage() const { return m_testPage; }

    // What the pages hold now.
    WizardChoices Choices() const;
    // Writes every choice and ends the dialog with OK.
    void Finish();
    // The Cancel question; true when the wizard ended.
    bool ConfirmCancel();

    // The current page's Back and Next, as their buttons run them.
    void OnBack();
    void OnNext();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BuildPages();
    void GoToStep();
    void Move(const WizardMove& move);
    void UpdateProxyControls();
    void UpdatePortControls(CWizardPage& page);
    void UpdateUserNameNext();
    void OnBrowse();
    void OnTestEnded(int step, bool noServers);
    void OnPortFailedNext(CWizardPage& page, bool tcp);
    void PaintSchemePreview(QPainter& painter);
    void PaintTips(QPainter& painter);
    CWizardPage* Add(CWizardPage* page);

    int m_step = wizard::kWelcome;
    std::map<WizardPage, CWizardPage*> m_pages;
    CConnectionTestPage* m_testPage = nullptr;
    std::string m_incomingFolder;
    // The user name as its page showed it at first.
    std::string m_shownUserName;
};

// Runs the wizard modally from that step; true when it was finished.
bool RunSetupWizard(QWidget* parent, int step);
