#pragma once

#include "meshwire/NimLParam.h"
#include "meshwire/NimLPayloadElement.h"
#include "meshwire/NimLPayloadSlots.h"

#include <cstdint>
#include <functional>
#include <memory>

// One method of a class-instance element: IDs, an optional return parameter
// and a fixed number of parameter slots, each of which must hold a parameter
// before the payload is written. The method owns its parameters.
class CNimLMethod : public CNimLPayloadElement {
public:
    CNimLMethod() = default;
    ~CNimLMethod() override;

    uint32_t EstimateBufSize() override;
    // 0 (nothing written) also when a slot is empty, when the slots and the
    // count disagree, or when the return-parameter bit is set without one.
    uint32_t WritePayload() override;
    uint32_t ReadPayload() override;
    bool VerifyPayload() override;

    void SetMethodInfo(uint16_t methodId, uint16_t subId);
    void GetMethodInfo(uint16_t& methodId, uint16_t& subId) const;
    uint16_t GetMethodID() const { return m_methodId; }
    uint16_t GetMethodSubID() const { return m_subId; }

    // Sets the count to n and appends n empty slots; refuses n of 0 or less
    // (or above 65535). Called once per method. Always false.
    bool SetParameterCount(int n);
    // Stores the parameter in slot index (deleting one already there) and
    // takes it; false (the caller keeps it) when index is not below the count.
    bool InsertParameter(int index, CNimLParam* parameter);
    // The slot's parameter, or null outside the slots.
    CNimLParam* GetParameter(int index) const;
    // Deletes the slot's parameter and empties the slot; false when index is
    // not below the count. The second argument is not used.
    bool RemoveParameter(int index, CNimLParam* parameter = nullptr);
    // Count 0, every parameter deleted, no slots. Always false.
    bool RemoveAll();
    uint16_t GetParameterCount() const { return m_paramCount; }

    // Every parameter keeps its own copy of data that lies in a payload's block.
    void KeepData();

    // Takes the parameter and sets the return-parameter bit; null is ignored.
    void SetReturnParameter(CNimLParam* parameter);
    CNimLParam* GetReturnParameter() const { return m_pReturn; }
    void SetParamsOption(uint16_t option) { m_paramsOption = option; }
    uint16_t GetParamsOption() const { return m_paramsOption; }
    void SetMethodOption(uint16_t option) { m_methodOption = option; }
    uint16_t GetMethodOption() const { return m_methodOption; }
    uint32_t GetLength() const { return m_length; }
    // The fixed fields ReadPayload reads, given by a parser that read them.
    void SetParsedFields(uint16_t methodId, uint16_t subId, uint16_t methodOption, uint32_t length)
    {
        m_methodId = methodId;
        m_subId = subId;
        m_methodOption = methodOption;
        m_length = length;
    }

    // The class instance the method belongs to (not on the wire).
    void SetClassInfo(uint16_t cCode, uint16_t classId, uint8_t objectId, uint8_t instanceId);
    uint16_t GetCCode() const { return m_cCode; }
    uint16_t GetClassID() const { return m_classId; }
    uint8_t GetObjectID() const { return m_objectId; }
    uint8_t GetInstanceID() const { return m_instanceId; }

    // Size of the fixed fields before the return parameter, and of the check word.
    static constexpr uint32_t kFixedSize = 12;

    // Memory for parsed parameters that one method let go of and the next
    // parse of the same thread may make its parameters in. It holds no
    // parameter objects, only their room.
    class ParsedRoom {
    public:
        ParsedRoom() = default;
        ~ParsedRoom() { ::operator delete(m_memory); }
        ParsedRoom(const ParsedRoom&) = delete;
        ParsedRoom& operator=(const ParsedRoom&) = delete;
        size_t Capacity() const { return m_capacity; }

    private:
        friend class CNimLMethod;
        void* m_memory = nullptr;
        size_t m_capacity = 0;
    };

    // n parameters made together for a parse to place in the slots and as the
    // return parameter: one allocation for a method's parameters instead of
    // one each. They live as long as the method; one that a slot lets go of
    // (replaced or removed) is only left unused. Once per method. With
    // `room`, they are made in its memory when it holds n (it is then empty).
    CNimLParam* MakeParsedParameters(size_t n, ParsedRoom* room = nullptr);
    // Deletes every parameter the method took and ends the parsed ones, all
    // slots and the return parameter left empty (count 0), and gives the
    // parsed ones' memory to `room` when that is larger than what it holds.
    void LetGoOfParameters(ParsedRoom& room);

    // Writes the method and its parameters into its buffer once EstimateBufSize
    // has sized them all, as a payload's write does; WritePayload is the two.
    uint32_t WriteEstimated();

private:
    bool HasReturn() const { return (m_paramsOption & 0x0001) != 0; }
    // std::less orders any two pointers, also those outside the parsed block.
    bool IsParsed(const CNimLParam* p) const
    {
        const std::less<const CNimLParam*> before;
        return !before(p, m_parsed) && before(p, m_parsed + m_parsedCount);
    }
    // Ends the parsed parameters and returns their memory (null when none).
    void* EndParsedParameters();
    // Deletes a parameter the method took; one of the parsed block stays.
    void Drop(CNimLParam* p)
    {
        if (!IsParsed(p))
            delete p;
    }

    uint16_t m_cCode = 0;
    uint16_t m_classId = 0;
    uint8_t m_objectId = 0;
    uint8_t m_instanceId = 0;
    uint16_t m_methodId = 0;
    uint16_t m_subId = 0;
    uint16_t m_methodOption = 0;
    uint32_t m_length = 0;
    uint16_t m_paramsOption = 0;
    CNimLParam* m_pReturn = nullptr;
    uint16_t m_paramCount = 0;
    LinkSlots<CNimLParam, 4> m_params;
    // m_parsedCount parameters made in memory of m_parsedCapacity.
    CNimLParam* m_parsed = nullptr;
    size_t m_parsedCount = 0;
    size_t m_parsedCapacity = 0;
};
