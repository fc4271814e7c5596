/*
 * Builds the dialog that adds one folder to the library and turns its controls into a single
 * request. Create splits the argument into a flag and a path, looks up a free name and makes the
 * controls. Add later reads the controls, packs name, path, filetype records and the sub-folder
 * flag into one text, and writes it to a property of the library. It uses the name box and the
 * check box without a null test, so Create has to succeed first. The captions and the path are not
 * widgets: paintEvent draws them at positions matched to the controls.
 */
#include "library/windows/LibraryAddFolderWnd.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "core/AppCore.h"
#include "core/IncompleteName.h"
#include "core/ItemInterfaces.h"
#include "core/ItemPath.h"
#include "core/ItemPtr.h"
#include "core/LanguageTable.h"
#include "core/LibraryIds.h"
#include "core/Services.h"
#include "library/LibraryFolderRequest.h"
#include "library/windows/LibraryIcons.h"
#include "library/windows/LibraryLists.h"
#include "mainwnd/windows/DialogUnits.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"
#include "ui/windows/SystemColors.h"

namespace {

constexpr int kTextAddFolderTitle = 2230;
constexpr int kTextIdentity = 2231;
constexpr int kTextLocalPath = 2232;
constexpr int kTextFiletypes = 2233;
constexpr int kTextSubFolders = 2234;
constexpr int kTextOk = 11100;
constexpr int kTextAddFolderCancel = 11101;
constexpr size_t kMostFiletypes = 1000;
constexpr int kMostCandidates = 999;

// Gives null when the path lookup fails. Create and Add each look the library up afresh, so no
// pointer to it is held while the window stands open.
ItemPtr<IObject> FindLibrary() {
    ItemPtr<IObject> found;
    if (!FindItemByPath("Library", GetRootItem(), found.Out())) return nullptr;
    return found;
}

// Takes edges, not a size: Units(7, 49, 193, 63) is a box 186 units wide and 14 high at (7, 49),
// before the conversion from dialog units.
QRect Units(int left, int top, int right, int bottom) {
    return mainwnd::DialogUnitsRect(QRect(left, top, right - left, bottom - top));
}

}  // namespace

CLibraryAddFolderWnd::CLibraryAddFolderWnd() : CFloatWnd("LibraryAddFolder") {}

CLibraryAddFolderWnd::~CLibraryAddFolderWnd() = default;

// A negative result from FindChild counts as "name is free". The check is only as good as its
// moment, as nothing reserves the name until Add sends the request.
std::string CLibraryAddFolderWnd::ProposedName(IObject* library, const std::string& base) {
    ItemPtr<IChildLookup> lookup = QueryPtr<IChildLookup>(library);
    std::string candidate = base;
    // Each round tests the current candidate, then builds the next. With "Music" and "Music(1)"
    // taken, round 1 builds "Music(1)", round 2 builds "Music(2)", and round 3 finds that one free
    // and returns it.
    for (int i = 1; lookup && i < kMostCandidates; ++i) {
        ItemPtr<IObject> member;
        if (lookup->FindChild(candidate, member.Out()) < 0) return candidate;
        candidate = base + "(" + std::to_string(i) + ")";
    }
    // The last round, i = 998, builds base(998) but leaves it untested, so it is tested here.
    if (lookup) {
        ItemPtr<IObject> member;
        if (lookup->FindChild(candidate, member.Out()) < 0) return candidate;
    }
    // Also the answer when the library offers no child lookup; this name is not tested.
    return base + "(" + std::to_string(kMostCandidates) + ")";
}

bool CLibraryAddFolderWnd::Create(const std::string& argument) {
    std::string_view rest = argument;
    // The byte is a flag and not part of the path: "\x01/data/Music/" sets m_postNotify and leaves
    // "/data/Music" in m_path once the trailing slash is cut. A lone "/" is kept.
    if (!rest.empty() && rest[0] == '\x01') {
        m_postNotify = true;
        rest.remove_prefix(1);
    }
    m_path = std::string(rest);
    while (m_path.size() > 1 && m_path.back() == '/') m_path.pop_back();
    ItemPtr<IObject> library = FindLibrary();
    // Tested before a control is made. It also ensures that ProposedName has a lookup to work
    // with.
    if (!library || !QueryPtr<IChildLookup>(library.Get())) return false;
    const std::string proposed = ProposedName(library.Get(), GetPathFileName(m_path));

    m_name = new QLineEdit(ui::ToQString(proposed), this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setProperty("controlId", kIdName);
    m_name->setGeometry(Units(7, 49, 193, 63));
    m_name->setFont(ui::ProgramDynFont());
    connect(m_name, &QLineEdit::returnPressed, this, &CLibraryAddFolderWnd::Add);
    m_subFolders = new QCheckBox(ui::ToQString(LangText(kTextSubFolders)), this);
    m_subFolders->setProperty("controlId", kIdSubFolders);
    mainwnd::PlaceInDialogUnits(m_subFolders, 16, 160, 79, 10);
    m_subFolders->setChecked(true);
    m_list = new CFiletypeIncludeList();
    m_list->setObjectName(QStringLiteral("filetypes"));
    // The list is optional: if it can't be created the window opens without it, and the null
    // pointer tells Add to send no filetype records.
    if (m_list->Create(kIdList, this)) {
        m_list->setFont(ui::ProgramDynFont());
        m_list->setFrameShape(QFrame::StyledPanel);
        m_list->setGeometry(Units(7, 78, 193, 155));
    } else {
        delete m_list;
        m_list = nullptr;
    }
    auto* ok = new QPushButton(ui::ToQString(LangText(kTextOk)), this);
    ok->setProperty("controlId", kIdOk);
    ok->setDefault(true);
    mainwnd::PlaceInDialogUnits(ok, 86, 177, 50, 14);
    connect(ok, &QPushButton::clicked, this, &CLibraryAddFolderWnd::Add);
    auto* cancel = new QPushButton(ui::ToQString(LangText(kTextAddFolderCancel)), this);
    cancel->setProperty("controlId", kIdCancel);
    mainwnd::PlaceInDialogUnits(cancel, 143, 177, 50, 14);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    if (!CreateFloat(QSize(ui::DialogUnitsX(200), ui::DialogUnitsY(198)),
                     LangText(kTextAddFolderTitle), LibraryIcon(kIconAddFolder)))
        return false;
    m_name->setFocus();
    // With the proposal selected, typing replaces it at once.
    m_name->selectAll();
    return true;
}

// Reached from the OK button and from Enter in the name box. An empty name closes the window and
// adds nothing.
void CLibraryAddFolderWnd::Add() {
    const std::string name = ui::ToBytes(m_name->text());
    if (name.empty()) {
        close();
        return;
    }
    std::vector<std::string> rules;
    if (m_list) {
        for (const ItemPtr<IObject>& item :
             m_list->CollectMarkedItems(COL_INCLUDE_VALUE, kMostFiletypes)) {
            std::string rule;
            ItemPtr<IItemProperties> props = QueryPtr<IItemProperties>(item.Get());
            // An item without properties, or whose record can't be read, is left out; the others
            // are still sent.
            if (props && props->GetText(PROP_FILETYPE_RECORD, &rule) >= 0) rules.push_back(rule);
        }
    }
    const uint32_t flags = m_subFolders->isChecked() ? kFolderRequestRecurse : 0;
    // The temporary from FindLibrary lives to the end of this statement, long enough for the
    // query; after that the library pointer holds its own reference.
    ItemPtr<IItemProperties> library = QueryPtr<IItemProperties>(FindLibrary().Get());
    if (library)
        library->SetText(PROP_ADD_SHARED_FOLDER,
                         BuildLibraryFolderRequest(flags, name, m_path, rules));
    // Worked out before close(), so that nothing after it reads a member of the window.
    const bool notify = library && m_postNotify;
    close();
    if (notify) {
        if (IWindowHost* host = services().mainWindowHost)
            host->OpenNamedWindow("LibraryAddFolderPostNotify", "");
    }
}

void CLibraryAddFolderWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui::SystemColor(ui::SysColor::BtnFace));
    painter.setFont(ui::ProgramNormalFont());
    painter.setPen(ui::SystemColor(ui::SysColor::BtnText));
    const int line = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    painter.drawText(Units(7, 7, 100, 16), line, ui::ToQString(LangText(kTextLocalPath)));
    // The box has room for about two lines, so the path is shortened to twice its width. Cutting
    // the middle keeps both the start and the folder's own name, and wrapping anywhere suits paths
    // without spaces.
    const QRect pathRect = Units(15, 18, 186, 36);
    painter.drawText(pathRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere,
                     painter.fontMetrics().elidedText(ui::ToQString(m_path), Qt::ElideMiddle,
                                                      pathRect.width() * 2));
    painter.drawText(Units(7, 40, 100, 49), line, ui::ToQString(LangText(kTextIdentity)));
    painter.drawText(Units(7, 69, 100, 78), line, ui::ToQString(LangText(kTextFiletypes)));
}
