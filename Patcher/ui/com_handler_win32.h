#pragma once
// A COM object of our own for one callback interface (a completion handler or
// an event handler of the web view): IUnknown with a reference count, and
// Invoke handing its arguments to a function. Made with one reference, which
// the caller gives up once the platform holds its own.

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

template <class Interface, const IID& kInterfaceId, class... Args>
class ComHandler final : public Interface {
public:
    using Function = std::function<HRESULT(Args...)>;

    static Interface* make(Function function) { return new ComHandler(std::move(function)); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, kInterfaceId)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_ ? function_(args...) : S_OK; }

private:
    explicit ComHandler(Function function) : function_(std::move(function)) {}
    ~ComHandler() = default;

    std::atomic<ULONG> references_{1};
    Function function_;
};

// Holds one reference of a COM object and gives it up when destroyed.
template <class T>
class ComRef {
public:
    ComRef() = default;
    // Takes over a reference the caller owns (an out-parameter's).
    static ComRef adopt(T* object) {
        ComRef ref;
        ref.object_ = object;
        return ref;
    }
    // Adds a reference of its own.
    static ComRef share(T* object) {
        if (object) object->AddRef();
        return adopt(object);
    }
    ComRef(const ComRef& other) : object_(other.object_) {
        if (object_) object_->AddRef();
    }
    ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComRef() {
        if (object_) object_->Release();
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // For an out-parameter: releases what is held first.
    T** out() {
        *this = ComRef();
        return &object_;
    }
    // Another interface of the same object, or an empty reference.
    template <class U>
    ComRef<U> as(const IID& id) const {
        U* other = nullptr;
        if (!object_ || FAILED(object_->QueryInterface(id, reinterpret_cast<void**>(&other)))) other = nullptr;
        return ComRef<U>::adopt(other);
    }

private:
    T* object_ = nullptr;
};
