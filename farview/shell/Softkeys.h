#pragma once

#include <QLibrary>

#include <cstdint>
#include <functional>
#include <memory>

// The virtual keyboard library, loaded by name from the program's folder on
// first use. The frame calls entry 1 with its window and entry 2 when it is
// created, entry 3 when it is destroyed; no result is used. Without the
// library the calls do nothing.
class CSoftkeys {
public:
    static CSoftkeys& Instance();
    ~CSoftkeys();

    // Calls entry point 1 (with window), 2 or 3.
    void Call(int ordinal, uint64_t window = 0);
    bool IsLoaded() const { return m_library != nullptr; }

    // Tests see each call (ordinal, window) in place of the library.
    using CallHook = std::function<void(int ordinal, uint64_t window)>;
    static void SetCallHookForTesting(CallHook hook);

private:
    CSoftkeys() = default;
    void Load();

    bool m_tried = false;
    std::unique_ptr<QLibrary> m_library;
    void* m_entries[3] = {};
};
