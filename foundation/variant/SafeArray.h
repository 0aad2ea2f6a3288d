// The one owner of a SAFEARRAY, with each system call as a member whose HRESULT passes
// the trap check at its own line. Broken preconditions (an empty holder where an array
// is needed, a filled one where an empty one is needed, a NULL array, a non-vector
// where a vector is needed) raise CInvalidArgException.
#pragma once

#include <windows.h>
#include <oleauto.h>

class CSafeArray
{
public:
    CSafeArray() noexcept = default;
    CSafeArray(SAFEARRAY* array, bool owns);
    // Destroys an owned array; a failure (e.g. a locked array) is ignored.
    ~CSafeArray();
    CSafeArray(const CSafeArray&) = delete;
    CSafeArray& operator=(const CSafeArray&) = delete;

    void Attach(SAFEARRAY* array, bool owns);
    // true when an array was made; ownership is left as it is.
    bool Create(VARTYPE type, UINT dimensions, SAFEARRAYBOUND* bounds);
    bool CreateVector(VARTYPE type, LONG lowerBound, ULONG count);
    HRESULT AllocDescriptor(UINT dimensions);
    // Ends ownership; the holder still points at the array (so it cannot be refilled).
    SAFEARRAY* Detach();
    // Moves the array into a VARIANT of the array's type | VT_ARRAY. The VARIANT's old
    // value is overwritten, not cleared. When the type cannot be learnt the holder keeps
    // the array and its ownership.
    HRESULT DetachToVariant(VARIANT* target);
    // On success the holder is empty and owning again.
    HRESULT Destroy();
    HRESULT DestroyDescriptor();

    HRESULT AllocData() const;
    HRESULT DestroyData() const;
    HRESULT AccessData(void** data) const;
    HRESULT UnaccessData() const;
    HRESULT Lock() const;
    HRESULT Unlock() const;
    HRESULT Copy(SAFEARRAY** copy) const;
    HRESULT CopyData(SAFEARRAY* target) const;
    HRESULT GetElement(LONG* indices, void* value) const;
    HRESULT PutElement(LONG* indices, void* value) const;
    HRESULT PtrOfIndex(LONG* indices, void** element) const;
    HRESULT GetLBound(UINT dimension, LONG* bound) const;
    HRESULT GetUBound(UINT dimension, LONG* bound) const;
    HRESULT GetVartype(VARTYPE* type) const;
    HRESULT Redim(SAFEARRAYBOUND* newBound) const;

    UINT GetDim() const;
    UINT GetElemsize() const;
    bool IsAttached() const noexcept { return m_array != nullptr; }
    bool IsOwner() const noexcept { return m_owns; }
    SAFEARRAY* GetSafeArray() const noexcept { return m_array; }
    bool IsVector() const;

    HRESULT GetElementAt(LONG index, void* value) const;
    HRESULT PutElementAt(LONG index, void* value) const;
    HRESULT GetLowerBound(LONG* bound) const;
    HRESULT GetUpperBound(LONG* bound) const;
    HRESULT RedimVector(LONG lowerBound, ULONG count) const;
    // 1 for an array of 0 dimensions.
    ULONG GetElementCount() const;
    ULONG GetByteSize() const;

    // Same kind of elements (the BSTR/interface/VARIANT feature bits), dimensions, element
    // size, extents and lower bounds, then the same texts (BSTR arrays; NULL equals "")
    // or the same bytes (everything else: VARIANTs and interfaces compare raw).
    bool operator==(const CSafeArray& other) const;
    bool operator!=(const CSafeArray& other) const { return !(*this == other); }

private:
    SAFEARRAY* Held() const;
    void EnsureEmpty() const;

    SAFEARRAY* m_array = nullptr;
    bool m_owns = true;
};
