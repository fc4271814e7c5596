#pragma once
// Asks for a user to put on the hotlist or the ignore list: a user name and one of the OpenNap
// networks or the peer network, whose hotlist entries last for the session only. With no network
// at all it says why nobody can be added.
#include <QDialog>
#include <cstddef>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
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
    // The networks the list offers: the OpenNap networks, then the peer network's text.
    struct Choice {
        std::string shown;
        std::string network;
    };
    static std::vector<Choice> NetworkChoices();

    // The texts taken on OK; either may be empty.
    const std::string& UserName() const { return m_user; }
    const std::string& Network() const { return m_network; }

    QLineEdit* UserEdit() const { return m_userEdit; }
    QComboBox* NetworkList() const { return m_networks; }
    QPushButton* OkButton() const { return m_ok; }
    // The line below the buttons: what the peer network's entries are, or why none can be added.
    QLabel* Note() const { return m_note; }

    void accept() override;

  private:
    enum TextSlot : int {
        kTextHotlistTitle = 3400,
        kTextIgnoreTitle = 3401,
        kTextUserName = 3402,
        kTextNetwork = 3403,
        kTextOk = 3404,
        kTextCancel = 3405,
    };

    QLineEdit* m_userEdit;
    QComboBox* m_networks;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QLabel* m_note = nullptr;
    std::string m_user;
    std::string m_network;
};
