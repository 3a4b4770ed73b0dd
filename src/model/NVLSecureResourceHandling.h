#pragma once

// Adopted by library objects that hold security-scoped resources (publishing settings, uploads,
// appcast signing keys): they start access themselves, report it to the library manager, and end
// it here when they turn into faults, are deleted, or the library closes.
class NVLSecureResourceHandling {
public:
    virtual void stopAccessingSecureResources() = 0;

protected:
    ~NVLSecureResourceHandling() = default;
};
