/*
 * Asks for a user name and a network and keeps both texts for the caller. The constructor fills
 * the drop-down list once from NetworkChoices, which puts the OpenNap names ahead of the peer
 * network's texts, and stores with each item the network text that belongs to its caption. On OK,
 * accept copies the controls into m_user and m_network, so UserName and Network return empty
 * strings until then. With no choices at all the OK button is disabled and the note tells why.
 */
#include "chat/windows/AddUserDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "core/Codepage.h"
#include "mainwnd/windows/DialogUnits.h"
#include "net/Network.h"
#include "net/NetworkManager.h"
#include "ui/windows/ProgramFonts.h"
#include "ui/windows/QtText.h"

using mainwnd::PlaceInDialogUnits;

std::vector<std::string> CAddUserDlg::OpenNapNetworkTexts() {
    std::vector<std::string> out;
    CNetworkManager* networks = services().networkManager;
    CNetwork* openNap = networks ? networks->FindOpenNap() : nullptr;
    if (!openNap) return out;
    std::vector<std::string> servers;
    openNap->ListAllNetworks(servers);
    // Each server's text begins with its network's "[name]"; the servers come network by network.
    for (const std::string& server : servers) {
        // For "[abc] one" the bracket is at 4, so the first 5 bytes, "[abc]", are kept. A text
        // that does not open with a bracket or never closes it is skipped.
        const size_t close = server.find(']');
        if (!server.starts_with('[') || close == std::string::npos) continue;
        std::string text = server.substr(0, close + 1);
        // Several servers of one network give the same text, and only the first is kept. The
        // search over the result, rather than a sorted set, keeps the networks in their own order.
        if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
    }
    return out;
}

std::vector<CAddUserDlg::Choice> CAddUserDlg::NetworkChoices() {
    std::vector<Choice> out;
    for (std::string& text : OpenNapNetworkTexts()) out.push_back({text, text});
    CNetworkManager* networks = services().networkManager;
    if (CNetwork* peer = networks ? networks->FindPeerNet() : nullptr) {
        std::vector<std::string> texts;
        peer->ListAllNetworks(texts);
        // Here caption and network text differ: the list shows a fixed name, while the text the
        // peer network gave travels as the item's data. Whoever needs the network must read the
        // data, not the caption.
        for (const std::string& text : texts) out.push_back({"Tulgo Peer Network", text});
    }
    return out;
}

CAddUserDlg::CAddUserDlg(QWidget* parent, Mode mode)
    : QDialog(parent),
      m_userEdit(new QLineEdit(this)),
      m_networks(new QComboBox(this)),
      m_ok(new QPushButton(ui::LangQText(kTextOk), this)),
      m_cancel(new QPushButton(ui::LangQText(kTextCancel), this)) {
    setWindowTitle(ui::LangQText(mode == Mode::Hotlist ? kTextHotlistTitle : kTextIgnoreTitle));
    mainwnd::SizeInDialogUnits(this, 192, 103);

    m_userEdit->setProperty("controlId", kIdUser);
    m_userEdit->setObjectName(QStringLiteral("user"));
    PlaceInDialogUnits(m_userEdit, 20, 18, 151, 14);
    m_userEdit->setFont(ui::ProgramDynFont());
    m_userEdit->setMaxLength(kMaxTyped);

    m_networks->setProperty("controlId", kIdNetwork);
    m_networks->setObjectName(QStringLiteral("network"));
    // A drop-down list: its height is the closed box's, the list opens below it.
    PlaceInDialogUnits(m_networks, 20, 48, 151, 14);
    m_networks->setFont(ui::ProgramDynFont());
    const std::vector<Choice> choices = NetworkChoices();
    for (const Choice& choice : choices)
        m_networks->addItem(ui::ToQString(choice.shown), ui::ToQString(choice.network));
    // Qt selects the first item added to an empty combo box. Taking that back leaves the choice to
    // the user, and accept turns an index of -1 into an empty network.
    m_networks->setCurrentIndex(-1);

    m_ok->setObjectName(QStringLiteral("ok"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    PlaceInDialogUnits(m_ok, 43, 71, 50, 14);
    PlaceInDialogUnits(m_cancel, 97, 71, 50, 14);
    m_ok->setDefault(true);
    // In a dialog, a push button with auto-default becomes the default one when it gets the focus.
    // Turning that off keeps Enter on OK even while Cancel has the focus.
    m_cancel->setAutoDefault(false);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    const struct {
        int id, x, y, width, height, text;
    } labels[] = {{1018, 20, 9, 151, 8, kTextUserName}, {1021, 20, 39, 152, 8, kTextNetwork}};
    for (const auto& l : labels) {
        auto* label = new QLabel(ui::LangQText(l.text), this);
        label->setProperty("controlId", l.id);
        PlaceInDialogUnits(label, l.x, l.y, l.width, l.height);
    }
    // Peer-network users can be added now, which the note of old denied: it tells what such an
    // entry is, or why nobody can be added.
    m_note = new QLabel(this);
    m_note->setProperty("controlId", 1048);
    m_note->setObjectName(QStringLiteral("note"));
    PlaceInDialogUnits(m_note, 4, 88, 182, 8);
    // The same choices that filled the list decide this, so the note and the disabled button agree
    // with what the list shows.
    if (choices.empty()) {
        m_note->setText(QStringLiteral("No network to add users to: add an OpenNap server."));
        m_ok->setEnabled(false);
    } else if (mode == Mode::Hotlist) {
        m_note->setText(QStringLiteral("(Tulgo Peer Network users are kept for this session.)"));
    }
    m_userEdit->setFocus();
}

void CAddUserDlg::accept() {
    // The edit limits characters, this cut limits bytes: a name of 64 one-byte characters keeps
    // its first 63.
    m_user = CutText(ui::ToBytes(m_userEdit->text()), kMaxKept);
    m_network = m_networks->currentIndex() < 0 ? std::string()
                                               : ui::ToBytes(m_networks->currentData().toString());
    m_network = CutText(m_network, kMaxKept);
    // The base call comes last because it closes the dialog and emits accepted; whoever reacts to
    // that finds both texts already set.
    QDialog::accept();
}
