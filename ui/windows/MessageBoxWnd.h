#pragma once
#include <QIcon>
#include <array>
#include <cstdint>
#include <string>

#include "ui/windows/FloatWnd.h"

class QPushButton;

// The program's own modeless message box. Its answer (button 1 to 3, or 0 when it closed
// otherwise) goes once, with the box id, along the chain of message-box listeners.
class CMessageBoxWnd : public CFloatWnd {
    Q_OBJECT
  public:
    static constexpr uint32_t kIconMask = 0x0F00;
    static constexpr uint32_t kIconQuestion = 0x100;
    static constexpr uint32_t kIconWarning = 0x200;
    static constexpr uint32_t kIconError = 0x300;
    static constexpr uint32_t kAlignMask = 0x00F0;
    static constexpr uint32_t kAlignCentre = 0x10;
    static constexpr uint32_t kAlignRight = 0x20;
    static constexpr uint32_t kCloseOnDeactivate = 0x8000;
    static constexpr int kFirstButtonId = 1500;

    CMessageBoxWnd();
    ~CMessageBoxWnd() override;

    // Button numbers are 1 to 3, 0 for none; width is in dialog units; the owner only serves
    // for centring (the main window when none).
    bool Create(QWidget* owner, uint32_t boxId, uint32_t flags, const std::string& title,
                const std::string& text, int width, int defaultButton, int focusButton,
                int escapeAnswer, const char* caption1, const char* caption2, const char* caption3);

    uint32_t BoxId() const { return m_boxId; }
    uint32_t Flags() const { return m_flags; }
    const std::string& Text() const { return m_text; }
    bool Answered() const { return m_answered; }
    // The buttons made, in order (null past the last one).
    QPushButton* Button(int number) const;

    // Closes the box when it lost the foreground and asks for that.
    void OnTick() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // Broadcasts once, then closes the box.
    void Answer(int button);
    bool HandleKey(int key);
    QRect TextRect() const;

    std::array<QPushButton*, 3> m_buttons{};
    bool m_answered = false;
    bool m_wasActive = false;
    uint32_t m_flags = 0;
    uint32_t m_boxId = 0;
    QIcon m_icon;
    std::string m_text;
    int m_escapeAnswer = 0;
    int m_enterAnswer = 0;
};
