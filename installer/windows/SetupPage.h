#pragma once
// What the setup program's pages share: the caption and icon, the size of the dialog templates
// (289 x 173 dialog units of the page's font) and the look of texts and buttons.
#include <QDialog>
#include <QString>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace installer {

class CSetupPage : public QDialog {
    Q_OBJECT

  public:
    // The result of "< Back".
    static constexpr int kBack = 1500;

    explicit CSetupPage(QWidget* parent = nullptr);

  protected:
    // Sizes the page once its layout is set: the templates' size, or larger when the texts in
    // this font need more.
    void FitTemplate();
    QPushButton* AddButton(QBoxLayout* row, const QString& text, const QString& name);
    // A word-wrapped plain text (a folder name is never read as markup).
    QLabel* AddText(QBoxLayout* column, const QString& text);
};

}  // namespace installer
