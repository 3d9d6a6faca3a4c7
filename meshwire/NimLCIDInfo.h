#pragma once

#include "meshwire/NimLMethod.h"
#include "meshwire/NimLPayloadElement.h"
#include "meshwire/NimLPayloadSlots.h"

#include <cstdint>

// The class-instance element of a payload: the endpoint it addresses and its
// methods in insertion order. Its "content", which fragmentation slices, is
// everything between its length field and its check word.
class CNimLCIDInfo : public CNimLPayloadElement {
public:
    CNimLCIDInfo() = default;
    ~CNimLCIDInfo() override;

    uint32_t EstimateBufSize() override;
    uint32_t WritePayload() override;
    // Writes the element and its methods into its buffer once EstimateBufSize
    // has sized them all, as a payload's write does; WritePayload is the two.
    uint32_t WriteEstimated();
    uint32_t ReadPayload() override;
    // A fragment's methods are not looked at.
    bool VerifyPayload() override;

    // Appends the method and takes it, after copying this element's class
    // instance into it; null is ignored. Always false.
    bool AddMethod(CNimLMethod* method);
    // Every parameter keeps its own copy of data that lies in a payload's block.
    void KeepData();
    // Removes the last method and hands it to the caller (null when none).
    CNimLMethod* TakeLastMethod() { return m_methods.pop_back(); }
    // The index-th method, or null when index is not below the count.
    CNimLMethod* GetMethod(int index) const;
    uint16_t GetMethodCount() const { return static_cast<uint16_t>(m_methods.size()); }

    void SetClassInfo(uint16_t cCode, uint16_t classId, uint8_t objectId, uint8_t instanceId);
    void SetOption(uint16_t option) { m_option = option; }
    uint16_t GetOption() const { return m_option; }
    void SetCIDResult(uint32_t result) { m_cidResult = result; }
    uint32_t GetCIDResult() const { return m_cidResult; }
    uint16_t GetCCode() const { return m_cCode; }
    uint16_t GetClassID() const { return m_classId; }
    uint8_t GetObjectID() const { return m_objectId; }
    uint8_t GetInstanceID() const { return m_instanceId; }
    void SetFragment(bool fragment) { m_fragment = fragment; }
    bool IsFragment() const { return m_fragment; }
    // The length field as last read or written.
    uint32_t GetCIDSize() const { return m_length; }
    // Set by a parser that read the length field.
    void SetParsedLength(uint32_t length) { m_length = length; }

    // Bytes before the first method (tag, length and fixed fields).
    static constexpr uint32_t kFixedSize = 21;

private:
    uint32_t m_length = 0;
    bool m_fragment = false;
    uint16_t m_option = 0;
    uint32_t m_cidResult = 0;
    uint16_t m_cCode = 0;
    uint16_t m_classId = 0;
    uint8_t m_objectId = 0;
    uint8_t m_instanceId = 0;
    LinkSlots<CNimLMethod, 2> m_methods;
};
