/*
 * Implements the base of the item tree: the stored head, the parent link, the state bits and the
 * modified flag, with neutral defaults for operations that subclasses override. Serialize handles
 * the head and then calls OnSerialize for the subclass's own part. Messages climb through
 * m_parent, and a change of the modified flag may be reported to the main window.
 */
#include "kadkit/KadkitItem.h"

#include "include/UserMessages.h"
#include "kadkit/KadArchive.h"
#include "kadkit/MainWindow.h"
#include "platform/DebugLog.h"
#include "platform/Poster.h"

namespace {
// Bit 7 is the mask 0x80 in m_state; an item without it sends no modified message.
constexpr KAD_ITEM_STATE kNotifyModifiedBit = 7;

const CKadRuntimeClass kItemClass = {"CKadkitItem", 1, &CKadkitItem::CreateObject, nullptr};
const bool kRegistered = (CKadRuntimeClass::Register(&kItemClass), true);
}  // namespace

CKadkitItem::CKadkitItem() = default;
CKadkitItem::~CKadkitItem() = default;

const CKadRuntimeClass* CKadkitItem::GetThisClass()
{
    return &kItemClass;
}

CKadkitItem* CKadkitItem::CreateObject()
{
    return new CKadkitItem;
}

const CKadRuntimeClass* CKadkitItem::GetRuntimeClass() const
{
    return &kItemClass;
}

void CKadkitItem::Serialize(CKadArchive& ar)
{
    if (ar.IsStoring()) {
        // The order and widths written here are the document format and must match the reads
        // below.
        ar.WriteU32(m_type);
        ar.WriteU64(m_state);
        ar.WriteString(m_name);
        ar.WriteString(m_description);
    } else {
        // Read into locals first, so a head that cannot be read leaves the item unchanged and
        // OnSerialize uncalled.
        const uint32_t type = ar.ReadU32();
        const uint64_t state = ar.ReadU64();
        const QString name = ar.ReadString();
        const QString description = ar.ReadString();
        if (!ar.IsOk()) {
            platform::DebugLog(QStringLiteral("item: the item head cannot be read"));
            return;
        }
        m_type = type;
        m_state = state;
        m_name = name;
        m_description = description;
    }
    OnSerialize(ar);
}

CKadkitItem& CKadkitItem::operator=(const CKadkitItem* source)
{
    if (source && source != this) {
        m_type = source->m_type;
        m_state = source->m_state;
        m_name = source->m_name;
        m_description = source->m_description;
        // The parent is copied directly, so OnSetParent does not run and the item is not entered
        // in the parent's list.
        m_parent = source->m_parent;
    }
    return *this;
}

// Equality means the same name and type; state, description and parent do not count. Null gives 0,
// so != against null gives 1.
int CKadkitItem::operator==(const CKadkitItem* other) const
{
    return other && other->m_name == m_name && other->m_type == m_type ? 1 : 0;
}

int CKadkitItem::operator!=(const CKadkitItem* other) const
{
    return operator==(other) ? 0 : 1;
}

CKadkitItem* CKadkitItem::Clone() { return nullptr; }
CKadItemArray* CKadkitItem::GetKadItemArray() { return nullptr; }
QString CKadkitItem::GetDecoratedName() const { return m_name; }
int CKadkitItem::ShowProperty(int) { return 0; }
int CKadkitItem::OpenView() { return ShowProperty(0); }
void CKadkitItem::MessageToDescendants(uint32_t, uintptr_t, intptr_t, int) {}

// Each level hands the message to its parent; it ends at the root without effect unless an
// ancestor overrides this.
void CKadkitItem::MessageToParent(uint32_t message, uintptr_t wParam, intptr_t lParam, int flag)
{
    if (m_parent)
        m_parent->MessageToParent(message, wParam, lParam, flag);
}

void CKadkitItem::SetModifiedFlag(int flag)
{
    // The hook runs before the store, so m_modified still has the old value inside it.
    OnModifiedFlag(flag);
    m_modified = flag;
}

void CKadkitItem::OnModifiedFlag(int flag)
{
    const platform::WindowId window = kadkit::MainWindow();
    if (GetState(kNotifyModifiedBit) == 1 && window != 0)
        platform::SendMsg(window, UM_ITEM_MODIFIED, static_cast<uintptr_t>(flag), 0);
}

int CKadkitItem::IsModified() const { return m_modified; }
unsigned CKadkitItem::PreCompile() { return 0; }
void CKadkitItem::Compile(CKadArchive&) {}
void CKadkitItem::XMLCompile(void*, void*) {}
int CKadkitItem::GetCompiledDownloadFiles(QStringList&, QStringList&, QStringList&) { return 0; }
unsigned CKadkitItem::CheckConsistency(CKadResults*) { return 0; }
void CKadkitItem::Goto(CKadResult*) {}
void CKadkitItem::GetherDeviceAddress(std::vector<void*>&, std::vector<uint8_t>&, QStringList&, CKadResults*) {}
unsigned CKadkitItem::Find(void*, CKadResults*) { return 0; }
unsigned CKadkitItem::Replace(void*, CKadResults*) { return 0; }
unsigned CKadkitItem::XRef(CKadResults*) { return 0; }
void CKadkitItem::PostSerialize() {}
void CKadkitItem::NodeChanged(unsigned, uint32_t) {}
void CKadkitItem::OnSerialize(CKadArchive&) {}
void CKadkitItem::OnSetParent() {}

void CKadkitItem::SetParent(CKadkitItem* parent)
{
    m_parent = parent;
    OnSetParent();
}

// The search starts at the item itself, so it may return this.
CKadkitItem* CKadkitItem::GetAncestor(KAD_ITEM_TYPE type)
{
    for (CKadkitItem* item = this; item; item = item->m_parent) {
        if (item->m_type == type)
            return item;
    }
    return nullptr;
}

// Bits from 64 up give -1 and bits 32 to 63 give 0. With m_state at 0x80, bit 7 gives 1 and bit 6
// gives 0.
int CKadkitItem::GetState(KAD_ITEM_STATE bit) const
{
    if (bit >= 64)
        return -1;
    if (bit >= 32)
        return 0;
    return static_cast<int>((m_state >> bit) & 1u);
}

int CKadkitItem::SetState(KAD_ITEM_STATE bit, int on)
{
    // Shifting 1u is defined only for bits below 32. Setting bit 3 in 0x80 gives 0x88; clearing
    // bit 7 then gives 0x08.
    if (bit >= 32)
        return 0;
    uint32_t low = static_cast<uint32_t>(m_state);
    if (on)
        low |= 1u << bit;
    else
        low &= ~(1u << bit);
    m_state = low;
    return 1;
}
