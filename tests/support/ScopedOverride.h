// The one way a test replaces a process-wide seam of the program: for the
// lifetime of a ScopedOverride, and with the previous occupant put back at the
// end, whatever the test's outcome.
//
// A seam is a setter of the shape `T Set(T replacement)` that installs
// `replacement` and returns what it replaced (SetRestartDeletion,
// SetTaskScheduler, SetTrustedFileCheck). A fake that installs itself holds a
// ScopedOverride as its last member, so it is taken out before the rest of it
// is destroyed. The registry's predefined keys have their own scoped override
// (RegistryOverride.h).
#pragma once

namespace testing_support {

template <typename T>
class ScopedOverride {
public:
    using Setter = T (*)(T);

    ScopedOverride(Setter set, T replacement) : set_(set), previous_(set(replacement)) {}
    ~ScopedOverride() { set_(previous_); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    Setter set_;
    T previous_;
};

}  // namespace testing_support
