#pragma once
// A page of controls placed in dialog units of the program font, as the setup wizard's pages and
// the Settings window's pages are: each control carries its id (the "controlId" property) and is
// found again by it; radios of one group number exclude each other. The face is painted in the
// system's button colour, with a hook for what a page paints beyond its controls.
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
    QCheckBox* AddCheck(int id, const QString& text, int x, int y, int width, int height = 10);
    // A check box whose text wraps over several lines.
    QCheckBox* AddWrappedCheck(int id, const QString& text, int x, int y, int width, int height);
    // A frame with a title; made before the controls it frames, so it lies below them.
    QGroupBox* AddGroup(int id, const QString& title, int x, int y, int width, int height);
    // Text fields in the dynamic font.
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
    void Keep(int id, QWidget* control, const char* name);

  private:
    void Join(int group, QRadioButton* radio, int id);
    QCheckBox* KeepCheck(int id, QCheckBox* check);

    std::map<int, QWidget*> m_controls;
    std::map<int, QButtonGroup*> m_groups;
};
