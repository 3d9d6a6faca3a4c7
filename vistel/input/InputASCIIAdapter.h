#pragma once

#include "vistel/input/InputBufferAdapter.h"

#include <memory>
#include <mutex>
#include <vector>

class CTextDirectElem;
class CUnicode;

// The character adapter: text typed on a keypad, converted through the
// project's code page into a byte buffer of the device's length and written
// to the device.
class CInputASCIIAdapter : public CInputBufferAdapter {
public:
    // length: the device's byte length and the longest text. A null code page
    // converts with the system's ANSI page.
    CInputASCIIAdapter(uint16_t length, bool hidden, CUnicode* codePage);
    ~CInputASCIIAdapter() override;

    bool Validate(bool* quiet) override;
    QString GetInputText() const override;
    void ResetInput() override;
    bool Commit(const bool* resetAfter, platform::WindowId notify) override;
    bool InputKey(uint16_t key, platform::WindowId notify, uint32_t param) override;
    bool OnKey(uint16_t key, platform::WindowId notify) override;
    void SetText(const QString& text) override;
    void ClearText() override;
    // Writes the buffer to the write device; true when written.
    virtual bool WriteText();

    uint16_t GetLength() const { return m_length; }
    // The bytes the last validation produced (length + 1 of them).
    std::vector<char> GetBuffer() const;

protected:
    // An empty text fails quietly ("No Input Data!"); otherwise as Validate.
    bool ValidateNotEmpty(bool* quiet);
    // The characters that fit: the digits over the code page's character size.
    int TypingLimit() const;
    // Appends c, keeping it only when the text still validates.
    void AppendChecked(QChar c, platform::WindowId notify);
    // Overwrites the text and the buffer before letting them go.
    void WipeText();

    mutable std::recursive_mutex m_textLock;
    uint16_t m_length;
    std::vector<char> m_buffer;
    CUnicode* m_codePage;
};

// The password entry of a screen's login action. Its text is a secret: it
// shows only as '*', is checked against the security manager and is wiped
// when the input resets and when the adapter goes.
class CInputASCIIAdapterForAuth : public CInputASCIIAdapter {
public:
    CInputASCIIAdapterForAuth(uint16_t length, CUnicode* codePage);

    bool Validate(bool* quiet) override;
    bool Commit(const bool* resetAfter, platform::WindowId notify) override;
    void SetActive(bool active) override;
    void ResetInput() override;

    // The level to reach, the window told of the result, and whether a
    // decision was posted for this entry.
    void SetSecurityLevel(uint16_t level) { m_level = level; }
    void SetResultWindow(platform::WindowId window) { m_resultWindow = window; }
    bool IsGranted() const { return m_granted; }

private:
    uint16_t m_level = 0;
    platform::WindowId m_resultWindow = 0;
    bool m_granted = false;
};

// A grid cell's editor: the text goes into the cell's wide-text buffer, or,
// in a cell that hands a device instead (the device editor's), to that
// device as the character adapter writes it.
class CInputASCIIAdapterForGrid : public CInputASCIIAdapter {
public:
    CInputASCIIAdapterForGrid(uint16_t length, bool hidden);

    bool Validate(bool* quiet) override;
    // Into the cell's buffer: at most its length less one characters, then a
    // terminator, whatever the record's length allowed to be typed.
    bool WriteText() override;
    // The cell's buffer of capacity characters, terminator included; not
    // owned. Null (or a capacity of 0) leaves the text to the write device.
    void SetCellBuffer(char16_t* cell, uint16_t capacity);

private:
    char16_t* m_cell = nullptr;
    uint16_t m_cellCapacity = 0;
};

// The virtual keyboard's side of an edit; the keyboard dialog itself belongs
// to the user-interface part.
class CVKeypadDlgLink {
public:
    virtual ~CVKeypadDlgLink() = default;
    virtual platform::WindowId GetWindowId() const = 0;
    // The text in the dialog's edit field now.
    virtual QString FetchText() = 0;
};

// Text edited in the virtual keyboard dialog rather than key by key.
class CInputVKeypadAdapter : public CInputASCIIAdapter {
public:
    CInputVKeypadAdapter(uint16_t length, bool hidden, CUnicode* codePage);
    ~CInputVKeypadAdapter() override;

    bool Validate(bool* quiet) override;
    bool Commit(const bool* resetAfter, platform::WindowId notify) override;
    bool OnKey(uint16_t key, platform::WindowId notify) override;
    // Also shows the text in the keyboard, by a posted UM_VKEYPAD_SET_TEXT.
    void SetText(const QString& text) override;
    // The text the last prefill gave the keyboard.
    QString GetPrefillText() const;
    void SetKeypadDlg(CVKeypadDlgLink* dialog) { m_dialog = dialog; }
    CVKeypadDlgLink* GetKeypadDlg() const { return m_dialog; }
    // Takes ownership; the keyboard draws in the element's font, upright.
    void SetTextElement(CTextDirectElem* element);
    CTextDirectElem* GetTextElement() const { return m_textElement.get(); }

private:
    std::unique_ptr<CTextDirectElem> m_textElement;
    CVKeypadDlgLink* m_dialog = nullptr;
    // Under the text lock.
    QString m_prefill;
};
