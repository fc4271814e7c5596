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
    }
    return palette.color(QPalette::ButtonText);
}

}  // namespace ui
