#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// A block of bytes that reads as zeros until written. A large block takes
// its memory from the system page by page as it is first touched, so a store
// sized for the largest project costs a small project only the part it uses,
// and Zero() hands the touched pages back instead of writing every byte.
class ZeroedBytes {
public:
    ZeroedBytes() = default;
    // Throws std::bad_alloc when the memory cannot be had, as new does.
    explicit ZeroedBytes(size_t size);
    ~ZeroedBytes();
    ZeroedBytes(ZeroedBytes&& other) noexcept;
    ZeroedBytes& operator=(ZeroedBytes&& other) noexcept;
    ZeroedBytes(const ZeroedBytes&) = delete;
    ZeroedBytes& operator=(const ZeroedBytes&) = delete;

    uint8_t* get() const { return m_data; }
    size_t size() const { return m_size; }
    uint8_t& operator[](size_t index) const { return m_data[index]; }
    explicit operator bool() const { return m_data != nullptr; }

    // Every byte reads as zero again.
    void Zero();
    void reset();

private:
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    bool m_mapped = false;  // pages of its own, not the heap's
};

}  // namespace platform
