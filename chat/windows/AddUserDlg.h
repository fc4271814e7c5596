#pragma once
// Asks for a user to put on the hotlist or the ignore list: a user name and one of the OpenNap
// networks (peer-network users cannot be added by hand).
#include <QDialog>
#include <cstddef>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

class CAddUserDlg : public QDialog {
    Q_OBJECT
  public:
    enum class Mode { Hotlist = 0, Ignore = 1 };
    static constexpr int kIdUser = 1010;
    static constexpr int kIdNetwork = 1014;
    static constexpr int kMaxTyped = 64;    // characters the controls take
    static constexpr size_t kMaxKept = 63;  // bytes of each text kept

    CAddUserDlg(QWidget* parent, Mode mode);

    // "[name]" for each OpenNap network, in the networks' order.
    static std::vector<std::string> OpenNapNetworkTexts();

    // The texts taken on OK; either may be empty.
    const std::string& UserName() const { return m_user; }
    const std::string& Network() const { return m_network; }

    QLineEdit* UserEdit() const { return m_userEdit; }
    QComboBox* NetworkList() const { return m_networks; }
    QPushButton* OkButton() const { return m_ok; }

    void accept() override;

  private:
    enum TextSlot : int {
        kTextHotlistTitle = 3400,
        kTextIgnoreTitle = 3401,
        kTextUserName = 3402,
        kTextNetwork = 3403,
        kTextOk = 3404,
        kTextCancel = 3405,
        kTextPeerNote = 3406,
    };

    QLineEdit* m_userEdit;
    QComboBox* m_networks;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    std::string m_user;
    std::string m_network;
};
