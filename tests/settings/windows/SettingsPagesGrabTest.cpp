// Every page of this set in the Settings window at the window's size, grabbed to
// bin/settings-pages/<key>.png for a look, and checked for what a look would catch: every
// control inside the page, no two controls on top of each other (a frame around its controls
// aside), and every label's text within its box.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>

#include "settings/windows/PageFixture.h"

namespace {

using pagetest::PageFixture;

class SettingsPagesGrabTest : public PageFixture {};

// The controls of the page that show, frames aside.
std::vector<QWidget*> ShownControls(QWidget& page) {
    std::vector<QWidget*> controls;
    for (QWidget* w : page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible() && !qobject_cast<QGroupBox*>(w)) controls.push_back(w);
    return controls;
}

// The room a control's own text needs: a label's wrapped lines, a radio's or check box's mark
// and one line (their height is the mark's).
QSize TextNeed(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().isEmpty()) return {};
        const QRect r = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 10000),
                                                          Qt::TextWordWrap, label->text());
        return r.size();
    }
    auto* button = qobject_cast<QAbstractButton*>(w);
    if (!qobject_cast<QRadioButton*>(w) && !qobject_cast<QCheckBox*>(w)) return {};
    QStyle* style = w->style();
    const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
    const int mark = style->pixelMetric(
        radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, w);
    const int gap = style->pixelMetric(
        radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
    // A bare mark beside a wrapped label needs no more than itself.
    const int text =
        button->text().isEmpty() ? -gap : w->fontMetrics().horizontalAdvance(button->text());
    return {mark + gap + text, style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorHeight
                                                        : QStyle::PM_IndicatorHeight,
                                                  nullptr, w)};
}

TEST_F(SettingsPagesGrabTest, EveryPageFitsTheWindowWithNothingCutOrOverlapping) {
    peer.primary = true;
    settings.SetString("ExternalDNS_Address", "10.0.0.1");
    for (const char* key :
         {"Connection", "Connection_TCPOut", "Connection_TCPIn", "Connection_UDP", "Connection_DNS",
          "Search", "FileTransfers", "Queuing", "BandwidthThrottle", "OpenNap", "TulgoPeerNet",
          "Channel", "Launching", "Library", "Privacy", "Misc"}) {
        SCOPED_TRACE(key);
        CSettingsPage& page = Open(key);
        if (std::string(key) == "Connection_DNS") {
            // The refusal's text at its longest.
            TypeAndLeave(1012, "no address at all");
        }
        Grab(key);
        const QRect inside = page.rect();
        const std::vector<QWidget*> controls = ShownControls(page);
        for (QWidget* w : controls) {
            const QString name = w->metaObject()->className() + QStringLiteral(" ") +
                                 w->property("controlId").toString();
            EXPECT_TRUE(inside.contains(w->geometry())) << name.toStdString();
            const QSize need = TextNeed(w);
            EXPECT_LE(need.width(), w->width()) << name.toStdString();
            EXPECT_LE(need.height(), w->height()) << name.toStdString();
        }
        for (size_t i = 0; i < controls.size(); ++i)
            for (size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                    << controls[i]->property("controlId").toInt() << " and "
                    << controls[j]->property("controlId").toInt();
        // The page within the window, beside the tree.
        EXPECT_TRUE(window->rect().contains(page.geometry()));
        delete window.data();
    }
}

}  // namespace
