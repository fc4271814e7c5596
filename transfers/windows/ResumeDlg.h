#pragma once
// "File Download": before a new download starts, the user picks a new file, one of the listed
// incomplete files or running downloads, or a file to browse for.
#include <QDialog>
#include <string>

#include "transfers/ResumeChooser.h"

class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

class CResumeDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr const char* kChooseText =
        "Choose the transfer to resume from or select \"Save to new file\"";
    static constexpr const char* kBrowseTitle = "Choose a file to resume";

    // The question's candidates are shown in the order given (ChooseResume sorts them).
    explicit CResumeDlg(const ResumeQuestion& question, QWidget* parent = nullptr);
    ~CResumeDlg() override;

    // Valid after the dialog ended with OK; Cancelled otherwise.
    const ResumeChoice& Choice() const { return m_choice; }

    QListWidget* List() const { return m_list; }
    QRadioButton* NewFileButton() const { return m_newFile; }
    QRadioButton* BrowseButton() const { return m_browse; }
    QRadioButton* ResumeButton() const { return m_resume; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    QLabel* FileNameLabel() const { return m_fileName; }
    QLabel* FromLabel() const { return m_from; }

  private:
    void OnOk();

    ResumeQuestion m_question;
    ResumeChoice m_choice{ResumeChoice::Kind::Cancelled, {}};
    QLabel* m_fileName;
    QLabel* m_from;
    QRadioButton* m_newFile;
    QRadioButton* m_browse;
    QRadioButton* m_resume;
    QListWidget* m_list;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
