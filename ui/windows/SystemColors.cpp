#include "ui/windows/SystemColors.h"

#include <QApplication>
#include <QPalette>

namespace ui {

QColor SystemColor(SysColor which) {
    const QPalette palette = QApplication::palette();
    switch (which) {
        case SysColor::BtnFace:
            return palette.color(QPalette::Button);
        case SysColor::BtnHighlight:
            return palette.color(QPalette::Light);
        case SysColor::BtnShadow:
            return palette.color(QPalette::Dark);
        case SysColor::BtnText:
            return palette.color(QPalette::ButtonText);
        case SysColor::DarkShadow:
            return palette.color(QPalette::Shadow);
        case SysColor::Light:
            return palette.color(QPalette::Midlight);
    }
    return palette.color(QPalette::ButtonText);
}

}  // namespace ui
