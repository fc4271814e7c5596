#pragma once
#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "opennap/OpenNapServerRecord.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Adds a server to an OpenNap network or edits one: network, address, login, password and the
// options of its record. OK refuses an incomplete record with a message and keeps the input.
class CEditOpenNapServerDlg : public QDialog {
    Q_OBJECT
  public:
    // Field limits in characters.
    static constexpr int kMaxNetwork = 32;
    static constexpr int kMaxAddress = 64;
    static constexpr int kMaxLogin = 32;
    static constexpr int kMaxPassword = 32;
    static constexpr int kMaxEmail = 64;
    static constexpr int kMaxVersion = 32;

    // groupNames fill the network box, in order; isNew: a server being added.
    CEditOpenNapServerDlg(QWidget* parent, const std::vector<std::string>& groupNames,
                          const OpenNapServerRecord& record, bool isNew);

    // The record as OK wrote it (the given one until then).
    const OpenNapServerRecord& Record() const { return m_record; }

    QComboBox* NetworkBox() const { return m_network; }
    QLineEdit* AddressEdit() const { return m_address; }
    QRadioButton* NormalRadio() const { return m_normal; }
    QRadioButton* MetaRadio() const { return m_meta; }
    QLineEdit* LoginEdit() const { return m_login; }
    QLineEdit* PasswordEdit() const { return m_password; }
    QCheckBox* RegisterBox() const { return m_register; }
    QLineEdit* EmailEdit() const { return m_email; }
    QRadioButton* RandomVersionRadio() const { return m_randomVersion; }
    QRadioButton* FixedVersionRadio() const { return m_fixedVersion; }
    QLineEdit* VersionEdit() const { return m_version; }
    QCheckBox* OldUploadBox() const { return m_oldUpload; }
    QPushButton* HelpButton() const { return m_help; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

    // Runs the dialog modally: the record written by OK, none for Cancel.
    static std::optional<OpenNapServerRecord> Run(QWidget* parent,
                                                  const std::vector<std::string>& groupNames,
                                                  const OpenNapServerRecord& record, bool isNew);

  private:
    void Fill(const std::vector<std::string>& groupNames, bool isNew);
    void UpdateEnabling();
    void OnFixedVersion();
    void OnOk();
    void OnHelp();
    // A refusal: the message, then the field gets the focus.
    void Refuse(int textSlot, QWidget* field);

    OpenNapServerRecord m_record;
    QComboBox* m_network;
    QLineEdit* m_address;
    QRadioButton* m_normal;
    QRadioButton* m_meta;
    QLineEdit* m_login;
    QLineEdit* m_password;
    QCheckBox* m_register;
    QLineEdit* m_email;
    QRadioButton* m_randomVersion;
    QRadioButton* m_fixedVersion;
    QLineEdit* m_version;
    QCheckBox* m_oldUpload;
    QPushButton* m_help;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

// The help page of the dialog on the program's web site.
inline constexpr const char* kEditOpenNapServerHelpPage = "/v27/help/onserver.html";
