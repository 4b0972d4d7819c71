#pragma once

#include <atomic>

namespace platform {

// One slot per platform service. `instance()` gives the implementation for
// this operating system unless a test has put its own in place with
// ScopedOverride. Each service interface provides `static Interface& native()`.
template <class Interface>
class Service {
public:
    static Interface& instance()
    {
        Interface* replacement = s_override.load(std::memory_order_acquire);
        return replacement ? *replacement : Interface::native();
    }

    // Returns the replacement that was in place before.
    static Interface* set_override(Interface* replacement)
    {
        return s_override.exchange(replacement, std::memory_order_acq_rel);
    }

private:
    static inline std::atomic<Interface*> s_override{nullptr};
};

// Puts `replacement` in place of a service for the lifetime of this object.
template <class Interface>
class ScopedOverride {
public:
    explicit ScopedOverride(Interface& replacement)
        : m_previous(Service<Interface>::set_override(&replacement))
    {
    }
    ~ScopedOverride() { Service<Interface>::set_override(m_previous); }

    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    Interface* m_previous;
};

template <class Interface>
Interface& service()
{
    return Service<Interface>::instance();
}

} // namespace platform
