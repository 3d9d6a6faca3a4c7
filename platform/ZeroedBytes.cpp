#include "platform/ZeroedBytes.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace platform {

namespace {

// Below this a block shares the heap's pages: a mapping of its own would cost
// more than the few pages it could leave untouched.
constexpr size_t kOwnPagesFrom = 64 * 1024;

}  // namespace

ZeroedBytes::ZeroedBytes(size_t size) : m_size(size)
{
    if (size == 0)
        return;
    if (size >= kOwnPagesFrom) {
        // A private anonymous mapping is zero-filled by the system when a
        // page is first touched.
        void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        m_data = static_cast<uint8_t*>(pages);
        m_mapped = true;
        return;
    }
    m_data = static_cast<uint8_t*>(std::calloc(size, 1));
    if (!m_data)
        throw std::bad_alloc();
}

ZeroedBytes::~ZeroedBytes()
{
    reset();
}

ZeroedBytes::ZeroedBytes(ZeroedBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_mapped(std::exchange(other.m_mapped, false))
{
}

ZeroedBytes& ZeroedBytes::operator=(ZeroedBytes&& other) noexcept
{
    if (this != &other) {
        reset();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, false);
    }
    return *this;
}

void ZeroedBytes::Zero()
{
    if (!m_data)
        return;
    // Dropped pages of a private anonymous mapping read as zeros again; only
    // the pages that were touched cost anything.
    if (m_mapped && ::madvise(m_data, m_size, MADV_DONTNEED) == 0)
        return;
    std::memset(m_data, 0, m_size);
}

void ZeroedBytes::reset()
{
    if (m_data) {
        if (m_mapped)
            ::munmap(m_data, m_size);
        else
            std::free(m_data);
    }
    m_data = nullptr;
    m_size = 0;
    m_mapped = false;
}

}  // namespace platform
