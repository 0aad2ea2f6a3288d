/*
 * Implements CSafeArray. Members that need an array go through Held(), which refuses an empty
 * holder, and forward one SAFEARRAY call. A holder is empty, owns an array, or points at one it
 * does not own after Attach(…, false) or Detach. Only Destroy and DestroyDescriptor return it to
 * empty, and an empty holder always has m_owns true, so Create and AllocDescriptor give owned
 * arrays. Equality checks the descriptors first and holds both arrays' data accessed through
 * CDataAccess for the data comparison.
 */
#include "foundation/variant/SafeArray.h"

#include "foundation/com/HResult.h"
#include "foundation/com/HResultTrap.h"
#include "platform/InvalidArgException.h"

#include <cstring>
#include <cwchar>

namespace
{
// Feature bits that say what the elements are; arrays that differ here never compare equal.
constexpr USHORT ElementKindFeatures = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT;

// Keeps an array's data accessed for one scope.
class CDataAccess
{
public:
    // AccessData goes through Held(), so an empty holder raises here. A failed access is
    // remembered so the destructor never unaccesses what was not accessed.
    explicit CDataAccess(const CSafeArray& array) : m_array(array)
    {
        m_accessed = SUCCEEDED(m_array.AccessData(&m_data));
    }
    ~CDataAccess()
    {
        if (m_accessed)
            m_array.UnaccessData();
    }
    CDataAccess(const CDataAccess&) = delete;
    CDataAccess& operator=(const CDataAccess&) = delete;

    bool IsAccessed() const noexcept { return m_accessed; }
    const void* Data() const noexcept { return m_data; }

private:
    // A reference, so a CDataAccess must not outlive its CSafeArray.
    const CSafeArray& m_array;
    void* m_data = nullptr;
    bool m_accessed = false;
};

// A NULL BSTR counts as length 0, which is how NULL equals an empty text. The length runs to the
// first null character, not the BSTR's stored length.
size_t TextLength(BSTR text)
{
    return text ? std::wcslen(text) : 0;
}
} // namespace

// Attach treats a NULL array as a broken precondition, so this raises on NULL.
CSafeArray::CSafeArray(SAFEARRAY* array, bool owns)
{
    Attach(array, owns);
}

CSafeArray::~CSafeArray()
{
    // A borrowed or detached array is left to whoever owns it.
    if (m_array == nullptr || !m_owns)
        return;
    try
    {
        Destroy();
    }
    catch (...)
    {
        // A destructor lets nothing escape; the array then stays behind.
    }
}

SAFEARRAY* CSafeArray::Held() const
{
    EnsureArgument(m_array != nullptr);
    return m_array;
}

void CSafeArray::EnsureEmpty() const
{
    EnsureArgument(m_array == nullptr);
}

void CSafeArray::Attach(SAFEARRAY* array, bool owns)
{
    EnsureEmpty();
    EnsureArgument(array != nullptr);
    m_array = array;
    m_owns = owns;
}

// On failure m_array stays NULL and the holder stays empty.
bool CSafeArray::Create(VARTYPE type, UINT dimensions, SAFEARRAYBOUND* bounds)
{
    EnsureEmpty();
    m_array = SafeArrayCreate(type, dimensions, bounds);
    return m_array != nullptr;
}

bool CSafeArray::CreateVector(VARTYPE type, LONG lowerBound, ULONG count)
{
    EnsureEmpty();
    m_array = SafeArrayCreateVector(type, lowerBound, count);
    return m_array != nullptr;
}

// Only the descriptor is made; AllocData adds the data, and DestroyData plus DestroyDescriptor
// undo the pair.
HRESULT CSafeArray::AllocDescriptor(UINT dimensions)
{
    EnsureEmpty();
    return CHECK_HRESULT(SafeArrayAllocDescriptor(dimensions, &m_array));
}

SAFEARRAY* CSafeArray::Detach()
{
    // Works once: afterwards the holder no longer owns, so a second Detach or a DetachToVariant
    // raises.
    EnsureArgument(m_array != nullptr && m_owns);
    m_owns = false;
    return m_array;
}

HRESULT CSafeArray::DetachToVariant(VARIANT* target)
{
    EnsureArgument(target != nullptr);
    EnsureArgument(m_array != nullptr && m_owns);
    // The type first: a failure then leaves the array with its owner instead of nobody.
    VARTYPE type = VT_EMPTY;
    const HRESULT hr = GetVartype(&type);
    if (FAILED(hr))
        return CHECK_HRESULT(hr);
    target->parray = Detach();
    target->vt = static_cast<VARTYPE>(type | VT_ARRAY);
    return S_OK;
}

HRESULT CSafeArray::Destroy()
{
    // On failure, such as a locked array, the holder keeps the array and its ownership, so the
    // destructor tries again.
    const HRESULT hr = CHResult(CHECK_HRESULT(SafeArrayDestroy(Held())));
    if (SUCCEEDED(hr))
    {
        m_array = nullptr;
        m_owns = true;
    }
    return hr;
}

HRESULT CSafeArray::DestroyDescriptor()
{
    const HRESULT hr = CHResult(CHECK_HRESULT(SafeArrayDestroyDescriptor(Held())));
    if (SUCCEEDED(hr))
    {
        m_array = nullptr;
        m_owns = true;
    }
    return hr;
}

HRESULT CSafeArray::AllocData() const
{
    return CHECK_HRESULT(SafeArrayAllocData(Held()));
}

HRESULT CSafeArray::DestroyData() const
{
    return CHECK_HRESULT(SafeArrayDestroyData(Held()));
}

HRESULT CSafeArray::AccessData(void** data) const
{
    return CHECK_HRESULT(SafeArrayAccessData(Held(), data));
}

HRESULT CSafeArray::UnaccessData() const
{
    return CHECK_HRESULT(SafeArrayUnaccessData(Held()));
}

HRESULT CSafeArray::Lock() const
{
    return CHECK_HRESULT(SafeArrayLock(Held()));
}

HRESULT CSafeArray::Unlock() const
{
    return CHECK_HRESULT(SafeArrayUnlock(Held()));
}

HRESULT CSafeArray::Copy(SAFEARRAY** copy) const
{
    return CHECK_HRESULT(SafeArrayCopy(Held(), copy));
}

HRESULT CSafeArray::CopyData(SAFEARRAY* target) const
{
    return CHECK_HRESULT(SafeArrayCopyData(Held(), target));
}

HRESULT CSafeArray::GetElement(LONG* indices, void* value) const
{
    return CHECK_HRESULT(SafeArrayGetElement(Held(), indices, value));
}

HRESULT CSafeArray::PutElement(LONG* indices, void* value) const
{
    return CHECK_HRESULT(SafeArrayPutElement(Held(), indices, value));
}

HRESULT CSafeArray::PtrOfIndex(LONG* indices, void** element) const
{
    return CHECK_HRESULT(SafeArrayPtrOfIndex(Held(), indices, element));
}

HRESULT CSafeArray::GetLBound(UINT dimension, LONG* bound) const
{
    return CHECK_HRESULT(SafeArrayGetLBound(Held(), dimension, bound));
}

HRESULT CSafeArray::GetUBound(UINT dimension, LONG* bound) const
{
    return CHECK_HRESULT(SafeArrayGetUBound(Held(), dimension, bound));
}

HRESULT CSafeArray::GetVartype(VARTYPE* type) const
{
    return CHECK_HRESULT(SafeArrayGetVartype(Held(), type));
}

HRESULT CSafeArray::Redim(SAFEARRAYBOUND* newBound) const
{
    return CHECK_HRESULT(SafeArrayRedim(Held(), newBound));
}

UINT CSafeArray::GetDim() const
{
    return SafeArrayGetDim(Held());
}

UINT CSafeArray::GetElemsize() const
{
    return SafeArrayGetElemsize(Held());
}

bool CSafeArray::IsVector() const
{
    return GetDim() == 1;
}

HRESULT CSafeArray::GetElementAt(LONG index, void* value) const
{
    return CHECK_HRESULT(GetElement(&index, value));
}

HRESULT CSafeArray::PutElementAt(LONG index, void* value) const
{
    return CHECK_HRESULT(PutElement(&index, value));
}

HRESULT CSafeArray::GetLowerBound(LONG* bound) const
{
    // Dimensions are numbered from 1; an array with more than one dimension is a broken
    // precondition.
    EnsureArgument(IsVector());
    return CHECK_HRESULT(GetLBound(1, bound));
}

HRESULT CSafeArray::GetUpperBound(LONG* bound) const
{
    EnsureArgument(IsVector());
    return CHECK_HRESULT(GetUBound(1, bound));
}

HRESULT CSafeArray::RedimVector(LONG lowerBound, ULONG count) const
{
    // SAFEARRAYBOUND lists the count before the lower bound: indices 5..7 are count 3, lower bound
    // 5.
    SAFEARRAYBOUND bound = {count, lowerBound};
    return Redim(&bound);
}

// Bounds 1..3 and 0..1 give 3 × 2 = 6, and an empty dimension gives 0. A failing bound query
// raises rather than returning.
ULONG CSafeArray::GetElementCount() const
{
    ULONG count = 1;
    for (UINT dimension = 1; dimension <= GetDim(); ++dimension)
    {
        LONG lower = 0;
        LONG upper = 0;
        EnsureArgument(SUCCEEDED(CHResult(GetLBound(dimension, &lower))));
        EnsureArgument(SUCCEEDED(CHResult(GetUBound(dimension, &upper))));
        count *= static_cast<ULONG>(upper - lower + 1);
    }
    return count;
}

ULONG CSafeArray::GetByteSize() const
{
    return GetElementCount() * GetElemsize();
}

bool CSafeArray::operator==(const CSafeArray& other) const
{
    const SAFEARRAY* left = Held();
    const SAFEARRAY* right = other.Held();
    // Once the feature bits match, the left array's FADF_BSTR bit speaks for both.
    if ((left->fFeatures & ElementKindFeatures) != (right->fFeatures & ElementKindFeatures))
        return false;
    const UINT dimensions = GetDim();
    if (dimensions != other.GetDim() || GetElemsize() != other.GetElemsize())
        return false;
    // Both descriptors index rgsabound the same way, so entry d matches dimension to dimension.
    for (UINT d = 0; d < dimensions; ++d)
    {
        if (left->rgsabound[d].cElements != right->rgsabound[d].cElements ||
            left->rgsabound[d].lLbound != right->rgsabound[d].lLbound)
            return false;
    }

    // Comparing an array with itself accesses it twice and releases it twice.
    const CDataAccess leftData(*this);
    const CDataAccess rightData(other);
    // Data that cannot be reached cannot be shown equal.
    if (!leftData.IsAccessed() || !rightData.IsAccessed())
        return false;
    const ULONG count = GetElementCount();
    // With no elements, matching descriptors are enough, before the data pointers are looked at.
    if (count == 0)
        return true;
    if (leftData.Data() == nullptr || rightData.Data() == nullptr)
        return false;
    if (left->fFeatures & FADF_BSTR)
    {
        const BSTR* leftTexts = static_cast<const BSTR*>(leftData.Data());
        const BSTR* rightTexts = static_cast<const BSTR*>(rightData.Data());
        for (ULONG i = 0; i < count; ++i)
        {
            const size_t length = TextLength(leftTexts[i]);
            if (length != TextLength(rightTexts[i]))
                return false;
            if (length != 0 && std::wmemcmp(leftTexts[i], rightTexts[i], length) != 0)
                return false;
        }
        return true;
    }
    return std::memcmp(leftData.Data(), rightData.Data(), static_cast<size_t>(count) * GetElemsize()) == 0;
}
