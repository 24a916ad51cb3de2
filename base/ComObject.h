// The IUnknown part of the small COM-style objects that a library calls back
// (7-Zip's streams and callbacks, URL download callbacks). Such an object is
// created with `new` holding one reference, owned through win::ComPtr and
// deleted by its last Release; it only says which interface answers an id.
#pragma once

#include <windows.h>
#include <unknwn.h>

template <typename... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = FindInterface(iid);
        if (*object == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = ::InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

protected:
    virtual ~ComObject() = default;
    // The interface pointer for `iid` (IUnknown included), or null.
    virtual void* FindInterface(REFIID iid) = 0;

private:
    volatile LONG references_ = 1;
};
