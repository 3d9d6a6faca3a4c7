#pragma once

namespace linkwell {

// An event that poll() can wait on beside a socket. It stays signalled from
// Set until Reset, like a manual-reset event.
class PollEvent {
public:
    PollEvent();
    ~PollEvent();
    PollEvent(const PollEvent&) = delete;
    PollEvent& operator=(const PollEvent&) = delete;

    bool IsValid() const { return m_fd >= 0; }
    void Set();
    void Reset();
    bool IsSet() const;
    // The descriptor to watch for POLLIN.
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace linkwell
