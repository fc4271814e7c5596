/*
 * Joins member, link, property and event parts into one container object. A set goes through
 * RunSetRule with two steps: one stores the value, the other tells the property subscribers and
 * then the container above. Membership callbacks report changes of the attached state, and member
 * callbacks feed the second sink list. SinkListAt and RunInitialPass must agree on which list is
 * which.
 */
#include "core/FileOpsComponent.h"

#include "core/AttachedPropertyPart.h"
#include "core/HeapObject.h"
#include "core/PropertyIds.h"

CFileOpsComponent* g_fileOpsComponent = nullptr;

CFileOpsComponent::CFileOpsComponent()
    : m_propertySinks(SinkKind::ItemProperties, this), m_memberSinks(SinkKind::Members, this) {
    // The pointer is borrowed: publishing it here takes no reference.
    g_fileOpsComponent = this;
}

CFileOpsComponent::~CFileOpsComponent() {
    // With two objects alive, the older one's end must not clear the pointer the newer one has
    // published.
    if (g_fileOpsComponent == this) g_fileOpsComponent = nullptr;
}

ItemResult CFileOpsComponent::QueryParts(const InterfaceId& id, void** out) {
    return AnswerInterfaces<IItemMenu, IChild, ISibling, IClosable, IChildLookup, IContainer,
                            IContainerSort, IItemProperties, IEventSource>(this, id, out);
}

ItemResult CFileOpsComponent::BuildMenu(CMenuModel*, uint32_t, uint32_t, uint32_t, const Colour*) {
    return E_NOTIMPL;
}

ItemResult CFileOpsComponent::GetText(uint32_t id, std::string* out) {
    return m_name.GetText(*this, id, out);
}

ItemResult CFileOpsComponent::GetValue(uint32_t id, uint32_t* out) {
    return CAttachedPropertyPart::GetValue(*this, id, out);
}

ItemResult CFileOpsComponent::SetValue(uint32_t id, uint32_t value) {
    // Subscribers run inside this call and may give back the last reference; without the hold,
    // NotifyValue could reach m_relay in a destroyed object.
    CSelfHold<CMembershipPart> hold(*this);
    // Setting PROP_ATTACHED to 5 is announced as 1, matching the membership callbacks, while
    // StoreValue still gets the 5.
    uint32_t stored = (id == PROP_ATTACHED && value != 0) ? 1 : value;  // a truth value
    return RunSetRule<uint32_t>(
        stored,
        [&](uint32_t* previous) {
            return CAttachedPropertyPart::StoreValue(*this, id, value, previous);
        },
        [&](uint32_t previous) { NotifyValue(id, previous, stored); });
}

ItemResult CFileOpsComponent::SetText(uint32_t id, std::string_view text) {
    CSelfHold<CMembershipPart> hold(*this);
    return RunSetRule<std::string>(
        text, [&](std::string* previous) { return m_name.StoreText(*this, id, text, previous); },
        [&](const std::string& previous) { NotifyText(id, previous, text); });
}

// Own subscribers first, then the container through the link.
void CFileOpsComponent::NotifyValue(uint32_t id, uint32_t oldValue, uint32_t newValue) {
    m_propertySinks.FireValueChanged(id, oldValue, newValue);
    m_relay.RelayValue(*this, id, oldValue, newValue);
}

void CFileOpsComponent::NotifyText(uint32_t id, std::string_view oldText,
                                   std::string_view newText) {
    m_propertySinks.FireTextChanged(id, oldText, newText);
    m_relay.RelayText(*this, id, oldText, newText);
}

uint32_t CFileOpsComponent::AttachedState() {
    // A get that fails leaves the output unwritten, so this 0 makes failure read as not attached.
    uint32_t attached = 0;
    CAttachedPropertyPart::GetValue(*this, PROP_ATTACHED, &attached);
    return attached;
}

ItemResult CFileOpsComponent::OnMembershipAttached() {
    m_propertySinks.FireValueChanged(PROP_ATTACHED, 0, 1);
    return S_OK;
}

ItemResult CFileOpsComponent::OnMembershipDetached() {
    CSelfHold<CMembershipPart> hold(*this);
    // Closing comes first, so a subscriber that hears 1 to 0 finds the container already closed.
    Close();
    m_propertySinks.FireValueChanged(PROP_ATTACHED, 1, 0);
    return S_OK;
}

void CFileOpsComponent::AnnounceAttachedState() {
    uint32_t attached = AttachedState();
    // Equal old and new values restate the present state instead of reporting a change.
    m_propertySinks.FireValueChanged(PROP_ATTACHED, attached, attached);
}

void CFileOpsComponent::OnMemberAttach(IObject* member) {
    m_memberSinks.FireMemberAttached(member);
}
void CFileOpsComponent::OnMemberDetach(IObject* member) {
    m_memberSinks.FireMemberDetached(member);
}

CSinkList* CFileOpsComponent::SinkListAt(size_t index) {
    switch (index) {
        case 0:
            return &m_propertySinks;
        case 1:
            return &m_memberSinks;
        default:
            return nullptr;
    }
}

void CFileOpsComponent::RunInitialPass(CSinkList& list, CSinkConnection& connection) {
    if (&list == &m_propertySinks) {
        AnnounceAttachedState();
    } else {
        // Taking any other list for the member list holds while SinkListAt hands out just two; a
        // third needs its own branch.
        m_memberSinks.ReplayAttachedMembers(connection, *this);
    }
}
