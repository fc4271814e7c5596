#pragma once
#include <cstdint>
#include <string>

#include "net/UserNotice.h"

// The notices of the network base, in the program's own message box while the main window
// exists (each notice in a box of its own), else in a modal box.
class CUserNoticeBox final : public IUserNotice {
  public:
    static constexpr uint32_t kFirstBoxId = 0x10000;

    void ShowMessageBox(const std::string& text) override;

  private:
    uint32_t m_nextBoxId = kFirstBoxId;
};
