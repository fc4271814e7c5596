/*
 * Shows the path being scanned and turns the changes of a hidden list into one end-of-scan signal.
 * The list reports through ParentCommand; each report repaints the path and checks whether the
 * last drive has left.
 */
#include "library/windows/ScanProgressLabel.h"

#include <QPainter>

#include "library/LibraryCommands.h"
#include "library/windows/LibraryLists.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

CScanProgressLabel::CScanProgressLabel(QWidget* parent) : QWidget(parent) {}

// Results nobody kept by now are dropped with the label.
CScanProgressLabel::~CScanProgressLabel() {
    if (m_list) m_list->Send(kCmdDropUnconfirmed);
}

bool CScanProgressLabel::Create() {
    auto* list = new CScanProgressList();
    if (!list->Create(kListId, this)) {
        delete list;
        return false;
    }
    m_list = list;
    m_list->hide();
    // The scan ended when the last drive being walked left the list; drives dropped by a reset
    // end nothing.
    connect(m_list, &CStdListView::ParentCommand, this, [this](uint32_t id) {
        if (id != static_cast<uint32_t>(kListId)) return;
        update();
        // The count is tested first, so the mark is taken only once the list is empty.
        if (m_list->ItemCount() == 0 && m_list->TakeSawDrive()) emit Finished();
    });
    return true;
}

void CScanProgressLabel::OnCommand(uint32_t id) {
    if (!m_list) return;
    if (id == kCmdStop) {
        m_list->Send(kCmdDropRemoved);
    } else if (id == kCmdClear) {
        // Discarded before the drop, so that emptying the list does not count as a finished scan,
        // and again afterwards in case the drop set it anew.
        m_list->TakeSawDrive();
        m_list->Send(kCmdDropUnconfirmed);
        m_list->TakeSawDrive();
    }
    update();
}

// "/mnt/music" becomes "/ mnt / music"; the blanks give the word wrap places to break.
QString CScanProgressLabel::ShownText() const {
    if (!m_list) return {};
    QString text = ui::ToQString(m_list->RecordedPath());
    text.replace(QLatin1Char('/'), QStringLiteral(" / "));
    return text.trimmed();
}

void CScanProgressLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::SystemColor(ui::SysColor::BtnFace));
    painter.setFont(ui::ProgramDynFont());
    painter.setPen(ui::SystemColor(ui::SysColor::BtnText));
    // Allows two label widths of text because it wraps, and cuts the middle so both ends of the
    // path stay readable.
    const QString shown =
        painter.fontMetrics().elidedText(ShownText(), Qt::ElideMiddle, std::max(1, width()) * 2);
    painter.drawText(rect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, shown);
}

void CScanProgressLabel::resizeEvent(QResizeEvent*) {
    if (m_list) m_list->setGeometry(rect());
}
