#pragma once
// A page of controls placed in dialog units of the program font, as the setup wizard's pages and
// the Settings window's pages are: each control carries its id (the "controlId" property) and,
// where given, an object name for lookups, and is found again by its id; radios of one group
// number exclude each other. The face is painted in the system's button colour, with a hook for
// what a page paints beyond its controls.
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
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

    // A word-wrapped label of a language text, or of a text as given; "&" shows as it is.
    QLabel* AddText(int id, int slot, int x, int y, int width, int height);
    QLabel* AddText(int id, const QString& text, int x, int y, int width, int height);
    QRadioButton* AddRadio(int id, int group, const QString& text, int x, int y, int width,
                           int height = 10);
    // A radio whose text wraps over several lines.
    QRadioButton* AddWrappedRadio(int id, int group, const QString& text, int x, int y, int width,
                                  int height);
    // A check box of a language text; without a name given its object name is "check<id>".
    QCheckBox* AddCheck(int id, int slot, const char* name, int x, int y, int width,
                        int height = 10);
    // A check box whose text wraps over several lines.
    QCheckBox* AddWrappedCheck(int id, const QString& text, int x, int y, int width, int height);
    // A check box that looks like a button; its text wraps to the width.
    QPushButton* AddPushCheck(int id, int slot, const char* name, int x, int y, int width,
                              int height);
    // A frame with a title, behind the controls placed over it.
    QGroupBox* AddGroup(int id, int slot, int x, int y, int width, int height);
    QGroupBox* AddGroup(int id, const QString& title, int x, int y, int width, int height);
    // Text fields in the dynamic font; a text field refuses control characters.
    QLineEdit* AddEdit(int id, const char* name, int x, int y, int width, int height = 12);
    CNumberEdit* AddNumber(int id, const char* name, int x, int y, int width, int height = 12,
                           int32_t minimum = 1, int32_t maximum = 65535);
    QPushButton* AddButton(int id, int slot, const char* name, int x, int y, int width,
                           int height = 14);
    QPushButton* AddButton(int id, const QString& text, const char* name, int x, int y, int width,
                           int height = 14);
    // A drop-down list of fixed items.
    QComboBox* AddList(int id, const char* name, const QStringList& items, int x, int y, int width,
                       int height = 12);

    // Where the controls made from now on go (a tab of the page); the page itself at first.
    void PlaceOn(QWidget* parent) { m_parent = parent; }
    QWidget* CurrentParent() const { return m_parent; }

    QWidget* Control(int id) const;
    QRadioButton* Radio(int id) const;
    // The id of the group's selected radio, 0 for none.
    int SelectedRadio(int group) const;
    void SelectRadio(int id);
    // No radio of the group selected.
    void ClearRadios(int group);

    // What the page paints over its face, before its controls.
    std::function<void(QPainter&)> paintHook;

  protected:
    void paintEvent(QPaintEvent* event) override;
    // Gives a control made by the page itself its id and name.
    void Keep(int id, QWidget* control, const char* name);

  private:
    void Join(int group, QRadioButton* radio, int id);
    QCheckBox* KeepCheck(int id, QCheckBox* check, const char* name);

    QWidget* m_parent = this;
    std::map<int, QWidget*> m_controls;
    std::map<int, QButtonGroup*> m_groups;
};
