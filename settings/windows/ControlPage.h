#pragma once
// A page of controls placed in dialog units of the program font, as the wizard's and the
// Settings window's pages are: each control carries its id (the property "controlId") and, where
// given, an object name for lookups, and is found again by its id; radios of one group number
// exclude each other.
#include <QWidget>
#include <map>

class CNumberEdit;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CControlPage : public QWidget {
    Q_OBJECT
  public:
    explicit CControlPage(QWidget* parent);

    // A text that wraps, shown as it is ("&" is no mnemonic, nothing is markup).
    QLabel* AddText(int id, int slot, int x, int y, int width, int height);
    QLabel* AddText(int id, const QString& text, int x, int y, int width, int height);
    QRadioButton* AddRadio(int id, int group, const QString& text, int x, int y, int width,
                           int height = 10);
    // A radio whose text wraps over several lines.
    QRadioButton* AddWrappedRadio(int id, int group, const QString& text, int x, int y, int width,
                                  int height);
    QCheckBox* AddCheck(int id, int slot, const char* name, int x, int y, int width,
                        int height = 10);
    // A check box that looks like a button; its text wraps to the width.
    QPushButton* AddPushCheck(int id, int slot, const char* name, int x, int y, int width,
                              int height);
    // Fields in the dynamic font (the number field's range is set by its user).
    QLineEdit* AddEdit(int id, const char* name, int x, int y, int width, int height = 12);
    CNumberEdit* AddNumber(int id, const char* name, int x, int y, int width, int height = 12);
    // A drop-down list of fixed items.
    QComboBox* AddList(int id, const char* name, const QStringList& items, int x, int y, int width,
                       int height = 12);
    QPushButton* AddButton(int id, int slot, const char* name, int x, int y, int width,
                           int height = 14);
    QPushButton* AddButton(int id, const QString& text, const char* name, int x, int y, int width,
                           int height = 14);
    QGroupBox* AddGroup(int id, int slot, int x, int y, int width, int height);
    QGroupBox* AddGroup(int id, const QString& text, int x, int y, int width, int height);

    // Where the controls made from now on go (a tab of the page); the page itself at first.
    void PlaceOn(QWidget* parent) { m_parent = parent; }

    QWidget* Control(int id) const;
    QRadioButton* Radio(int id) const;
    // The id of the group's selected radio, 0 for none.
    int SelectedRadio(int group) const;
    void SelectRadio(int id);
    // No radio of the group selected.
    void ClearRadios(int group);

  protected:
    // Gives a control made by the page itself its id and name.
    void Keep(int id, QWidget* control, const char* name);
    void paintEvent(QPaintEvent* event) override;
    // What the page paints over its face, before its controls; nothing by default.
    virtual void PaintFace(QPainter&) {}

  private:
    void Join(int group, QRadioButton* radio, int id);

    QWidget* m_parent = this;
    std::map<int, QWidget*> m_controls;
    std::map<int, QButtonGroup*> m_groups;
};
