#pragma once

// The window objects whose screen follows a word value: the value is the
// screen number itself (indirect objects) or selects a screen through a list
// of conditions (case objects), and the screen is shown in a popup window or
// embedded in the host. Each template is instantiated for short, unsigned
// short, int, unsigned int and float values; BCD values are read as the
// unsigned types.

#include "vistel/values/ValuePipeline.h"
#include "vistel/windows/EmbeddedWndBase.h"
#include "vistel/windows/PopupWndBase.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

class CRange;

// A screen id that selects nothing.
inline constexpr uint32_t kNoScreenId = 0xFFFFFFFFu;

// The screen number a value names, when it names one: a signed or float
// value from 1 up (a float truncated toward zero), an unsigned one other than
// 0; the low 16 bits of it count.
template <class T>
std::optional<uint16_t> ScreenNumberOf(T value)
{
    if constexpr (std::is_same_v<T, float>) {
        if (!(value > 0.0f))
            return std::nullopt;
        // A value no 32-bit integer holds truncates to the integer
        // indefinite, whose low 16 bits are 0.
        if (value >= 2147483648.0f)
            return uint16_t(0);
        return uint16_t(static_cast<int32_t>(value));
    } else if constexpr (std::is_signed_v<T>) {
        if (value < 1)
            return std::nullopt;
        return uint16_t(value);
    } else {
        if (value == 0)
            return std::nullopt;
        return uint16_t(value);
    }
}

// The conditions of a case object and the screen numbers they select, in
// record order. Filled once by the builder.
class CWndCaseList {
public:
    CWndCaseList();
    ~CWndCaseList();
    void Insert(std::unique_ptr<CRange> condition, uint16_t screenNumber);
    // The first case whose condition holds for the value, -1 when none does.
    template <class T>
    int Select(T value) const
    {
        // The conditions read the value as a 32-bit word; a signed 16-bit
        // value is widened with its sign.
        uint32_t word = 0;
        if constexpr (std::is_same_v<T, int16_t>)
            word = uint32_t(int32_t(value));
        else
            std::memcpy(&word, &value, sizeof(T));
        return SelectWord(word);
    }
    uint16_t NumberAt(int index) const { return m_numbers.at(size_t(index)); }
    size_t Count() const { return m_numbers.size(); }

private:
    int SelectWord(uint32_t word) const;

    std::vector<std::unique_ptr<CRange>> m_conditions;
    std::vector<uint16_t> m_numbers;
};

// Shows the screen whose number is the value in a popup window.
template <class T>
class CWPopIndirectWndObj : public CPopupWndBase {
public:
    CWPopIndirectWndObj(QPainter* drawDC, uint32_t depth, platform::WindowId window, uint8_t screenKind,
                        uint8_t bcd, int x, int y, uint8_t anchor, QWidget* view);

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    // A value popup comes back as soon as the user hides it.
    void NotifyHideWindow() override { ReopenHidden(); }

    uint32_t GetCurrentScreenID() const { return m_currentScreenId; }

private:
    CValuePipeline<T> m_pipeline;
    T m_current{};
    uint32_t m_currentScreenId = kNoScreenId;
    bool m_seen = false;
};

// Shows the screen of the first case that holds in a popup window.
template <class T>
class CWPopCaseWndObj : public CPopupWndBase {
public:
    CWPopCaseWndObj(QPainter* drawDC, uint32_t depth, platform::WindowId window, uint8_t screenKind, uint8_t bcd,
                    int x, int y, uint8_t anchor, QWidget* view);

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    void NotifyHideWindow() override { ReopenHidden(); }
    void InsertCase(std::unique_ptr<CRange> condition, uint16_t screenNumber) override;

    uint32_t GetCurrentScreenID() const { return m_currentScreenId; }
    int GetCaseIndex() const { return m_caseIndex; }

private:
    void FollowCase(uint32_t screenId);

    CValuePipeline<T> m_pipeline;
    T m_current{};
    CWndCaseList m_cases;
    int m_caseIndex = -1;
    uint32_t m_currentScreenId = 0xFFFF;
};

// Embeds the screen whose number is the value.
template <class T>
class CWEmbIndirectWndObj : public CEmbeddedWndBase {
public:
    CWEmbIndirectWndObj(QPainter* drawDC, uint32_t depth, uint8_t screenKind, uint8_t bcd, int x, int y,
                        uint8_t anchor, QWidget* view, CGraphic* host);

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;

    uint32_t GetCurrentScreenID() const { return m_currentScreenId; }

private:
    CValuePipeline<T> m_pipeline;
    T m_current{};
    uint32_t m_currentScreenId = kNoScreenId;
    bool m_seen = false;
};

// Embeds the screen of the first case that holds.
template <class T>
class CWEmbCaseWndObj : public CEmbeddedWndBase {
public:
    CWEmbCaseWndObj(QPainter* drawDC, uint32_t depth, uint8_t screenKind, uint8_t bcd, int x, int y,
                    uint8_t anchor, QWidget* view, CGraphic* host);

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    void InsertCase(std::unique_ptr<CRange> condition, uint16_t screenNumber) override;

    int GetCurrentScreenNumber() const { return m_currentNumber; }

private:
    CValuePipeline<T> m_pipeline;
    T m_current{};
    CWndCaseList m_cases;
    int m_caseIndex = -1;
    int m_currentNumber = -1;
};

// What the word-window builder knows of an object before it picks the
// template and the value type.
struct ValueWndForm {
    bool popup = false;
    bool indirect = false;
    // High nibble 0x10 16-bit, 0x20 32-bit; low nibble 1 signed, 2
    // unsigned, 3 BCD, 4 float.
    uint8_t valueType = 0;
    QPainter* drawDC = nullptr;
    uint32_t depth = 0;
    platform::WindowId window = 0;
    uint8_t screenKind = 0;
    int x = 0;
    int y = 0;
    uint8_t anchor = 0;
    QWidget* view = nullptr;
    CGraphic* host = nullptr;
};
// The object of the form's template for its value type, or null for a value
// type that names no instance.
std::unique_ptr<CBaseWndObj> NewValueWndObj(const ValueWndForm& form);

#define FARVIEW_WND_VALUE_TYPES(X) X(int16_t) X(uint16_t) X(int32_t) X(uint32_t) X(float)
#define FARVIEW_DECLARE_WND_TEMPLATES(T)                                                                     \
    extern template class CWPopIndirectWndObj<T>;                                                            \
    extern template class CWPopCaseWndObj<T>;                                                                \
    extern template class CWEmbIndirectWndObj<T>;                                                            \
    extern template class CWEmbCaseWndObj<T>;
FARVIEW_WND_VALUE_TYPES(FARVIEW_DECLARE_WND_TEMPLATES)
#undef FARVIEW_DECLARE_WND_TEMPLATES
