#pragma once

#include <atomic>
#include <mutex>

namespace platform {

// The one home of a singleton, with one thread-safety policy: the instance is
// made at most once, under a lock, by Instance; GetInstance reads it without
// waiting; ResetForTesting deletes it under the same lock, so each test starts
// without the state of the one before. The object calls Forget(this) from its
// destructor, which empties the slot only when it still names that object.
template <typename T>
class SingletonSlot {
public:
    template <typename Make>
    T* Instance(Make&& make)
    {
        std::lock_guard lock(m_lock);
        if (!m_instance.load())
            m_instance.store(make());
        return m_instance.load();
    }
    T* GetInstance() const { return m_instance.load(); }
    // For an object its owner made and ends (the program's application
    // object lives on main's stack): names it in the slot, in place of any
    // other. Such a slot is never reset; the owner's end of the object is.
    void Adopt(T* self)
    {
        std::lock_guard lock(m_lock);
        m_instance.store(self);
    }
    void ResetForTesting()
    {
        std::lock_guard lock(m_lock);
        delete m_instance.load();
    }
    // True when the slot named self.
    bool Forget(T* self) { return m_instance.compare_exchange_strong(self, nullptr); }

private:
    // Recursive: an instance's destructor may ask for another singleton's
    // instance, or for its own slot, while being reset.
    std::recursive_mutex m_lock;
    std::atomic<T*> m_instance{nullptr};
};

}  // namespace platform
