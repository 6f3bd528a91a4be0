/*
 * Keeps a COM reference for as long as its holder lives; a move hands it on and leaves the source
 * empty.
 */
#pragma once

#include <utility>

// Holds one reference to a COM object.
template <typename Interface>
class ComRef {
public:
    ComRef() = default;
    // Adds no reference: for a borrowed pointer, call AddRef first.
    explicit ComRef(Interface* adopted) : object_(adopted) {}
    ~ComRef() { reset(); }
    ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    void reset() {
        if (object_) {
            std::exchange(object_, nullptr)->Release();
        }
    }
    Interface* get() const { return object_; }
    Interface* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // For the functions that hand out a reference.
    Interface** put() {
        // Releases what is held, which the callee would otherwise overwrite and leak.
        reset();
        return &object_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

private:
    Interface* object_ = nullptr;
};
