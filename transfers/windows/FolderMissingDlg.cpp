#include "transfers/windows/FolderMissingDlg.h"

#include <QLineEdit>
#include <QPushButton>

CFolderMissingDlg::CFolderMissingDlg(QWidget* parent, const std::string&)
    : QDialog(parent),
      m_folder(new QLineEdit(this)),
      m_browse(new QPushButton(this)),
      m_help(new QPushButton(this)),
      m_continue(new QPushButton(this)),
      m_exit(new QPushButton(this)) {}

std::string CFolderMissingDlg::Folder() const {
    return {};
}

std::optional<std::string> CFolderMissingDlg::Ask(QWidget*, const std::string&) {
    return std::nullopt;
}

void CFolderMissingDlg::Register() {}
void CFolderMissingDlg::OnBrowse() {}
void CFolderMissingDlg::OnHelp() {}
