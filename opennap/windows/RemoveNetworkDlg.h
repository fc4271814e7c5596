#pragma once
#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

// Asks whether one network (group) or one server of the servers pane goes.
class CRemoveNetworkDlg : public QDialog {
    Q_OBJECT
  public:
    // The dialog's results; closing the window counts as Cancel.
    enum Result : int { kCancel = 0, kNo = 1, kYes = 2, kYesToAll = 3 };

    // item: "[group]" or "[group] address"; network: a whole network rather than one server.
    CRemoveNetworkDlg(QWidget* parent, const std::string& item, bool network);

    QLabel* ItemLabel() const { return m_item; }
    QPushButton* YesButton() const { return m_yes; }
    QPushButton* YesToAllButton() const { return m_yesToAll; }
    QPushButton* NoButton() const { return m_no; }
    QPushButton* CancelButton() const { return m_cancel; }

    // Runs the dialog modally and answers its result.
    static Result Ask(QWidget* parent, const std::string& item, bool network);

  private:
    QLabel* m_item;
    QPushButton* m_yes;
    QPushButton* m_yesToAll;
    QPushButton* m_no;
    QPushButton* m_cancel;
};
