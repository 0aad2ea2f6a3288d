/*
 * Exercises CComEnum over string and interface arrays through the IEnumString and IEnumUnknown
 * rules for Next, Skip, Reset and Clone, including argument checks and reference handling.
 * MakeStrings builds and initialises an enumerator, then hands back only its IEnumString. Fetch
 * wraps one Next call: it checks the result and the count, takes each returned string, and checks
 * that no slot past the count was written. Each test drives one enumerator through a sequence of
 * calls, so its position carries over from one call to the next.
 */
#include "ComTestObjects.h"

#include "platform/ComEnum.h"
#include "platform/ComTaskMemPtr.h"

#include <string>
#include <vector>

namespace {

using CEnumStrings = CComEnum<IEnumString, &IID_IEnumString, LPOLESTR>;
using CEnumUnknowns = CComEnum<IEnumUnknown, &IID_IEnumUnknown, IUnknown*>;

class ComEnumTest : public ComTest
{
protected:
    CComPtr<IEnumString> MakeStrings(std::vector<const wchar_t*> texts)
    {
        CComObject<CEnumStrings>* raw = nullptr;
        EXPECT_HRESULT_SUCCEEDED(CComObject<CEnumStrings>::CreateInstance(&raw));
        // CreateInstance hands back the object with no reference, so holder takes the first one
        // before Init runs; holder drops it on return, and the returned CComPtr stays as the only
        // owner.
        CComPtr<IUnknown> holder(raw->GetUnknown());
        // Init takes the range as begin and end pointers; for an empty vector both are the same,
        // which gives an enumerator with no items.
        auto items = reinterpret_cast<LPOLESTR*>(const_cast<wchar_t**>(texts.data()));
        EXPECT_HRESULT_SUCCEEDED(raw->Init(items, items + texts.size(), nullptr));
        CComPtr<IEnumString> result;
        EXPECT_HRESULT_SUCCEEDED(holder->QueryInterface(IID_IEnumString, reinterpret_cast<void**>(&result)));
        return result;
    }

    // Next(celt) as (result, fetched, texts); unfetched slots must stay untouched.
    static std::vector<std::wstring> Fetch(IEnumString* e, ULONG celt, HRESULT expected, ULONG expectedFetched)
    {
        // This holds one slot more than celt, all null, so a write beyond the requested count
        // shows up in the final loop.
        std::vector<LPOLESTR> slots(celt + 1, nullptr);
        // 99 is not a possible result here, so the check below fails if Next never writes the
        // count.
        ULONG fetched = 99;
        EXPECT_EQ(e->Next(celt, slots.data(), &fetched), expected);
        EXPECT_EQ(fetched, expectedFetched);
        std::vector<std::wstring> texts;
        for (ULONG i = 0; i < fetched; ++i) {
            // By the IEnumString rules the caller owns each fetched string; it is handed to owned
            // and copied into texts.
            CComTaskMemPtr<wchar_t> owned(slots[i]);
            texts.push_back(owned.Get());
        }
        // This runs up to celt inclusive, so it also covers the extra sentinel slot.
        for (ULONG i = fetched; i < slots.size(); ++i)
            EXPECT_EQ(slots[i], nullptr);
        return texts;
    }
};

TEST_F(ComEnumTest, NextSkipResetFollowTheEnumeratorRules)
{
    CComPtr<IEnumString> e = MakeStrings({L"a", L"b", L"c"});
    struct Step
    {
        char op; // n: Next, s: Skip, r: Reset
        ULONG celt;
        HRESULT expected;
        std::vector<std::wstring> texts;
    };
    // Traced over a, b, c: Next(0) fetches nothing with S_OK, Next(2) gives a and b, and the next
    // Next(2) gives only c with S_FALSE. At the end, Next(1) and Skip(1) both give S_FALSE. After
    // Reset, Skip(0) and Skip(2) succeed and leave the position at 2, so Next(5) yields c with
    // S_FALSE. After a second Reset, Skip(4) runs past the three items and gives S_FALSE.
    const Step steps[] = {
        {'n', 0, S_OK, {}},
        {'n', 2, S_OK, {L"a", L"b"}},
        {'n', 2, S_FALSE, {L"c"}},
        {'n', 1, S_FALSE, {}},
        {'s', 1, S_FALSE, {}},
        {'r', 0, S_OK, {}},
        {'s', 0, S_OK, {}},
        {'s', 2, S_OK, {}},
        {'n', 5, S_FALSE, {L"c"}},
        {'r', 0, S_OK, {}},
        {'s', 4, S_FALSE, {}},
    };
    for (const Step& step : steps) {
        // The pointer difference gives the step's index, which is shown on any failure.
        SCOPED_TRACE(testing::Message() << "step " << (&step - steps));
        if (step.op == 'n')
            EXPECT_EQ(Fetch(e, step.celt, step.expected, static_cast<ULONG>(step.texts.size())), step.texts);
        else if (step.op == 's')
            EXPECT_EQ(e->Skip(step.celt), step.expected);
        else
            EXPECT_EQ(e->Reset(), step.expected);
    }
}

TEST_F(ComEnumTest, NullFetchedCountOnlyForOneElement)
{
    CComPtr<IEnumString> e = MakeStrings({L"a", L"b"});
    LPOLESTR slots[2] = {};
    // With more than one item the caller needs a count of how many came back, so a null fetched
    // pointer is refused; a null array is refused even for one item.
    EXPECT_EQ(e->Next(2, slots, nullptr), E_INVALIDARG);
    EXPECT_EQ(e->Next(1, nullptr, nullptr), E_INVALIDARG);
    // ASSERT stops the test here on failure, so slots[0] is only read once Next has filled it.
    ASSERT_EQ(e->Next(1, slots, nullptr), S_OK);
    CComTaskMemPtr<wchar_t> first(slots[0]);
    EXPECT_STREQ(first, L"a");
    ULONG fetched = 7;
    // Even a refused call zeroes the count, taking it from 7 to 0.
    EXPECT_EQ(e->Next(2, nullptr, &fetched), E_INVALIDARG);
    EXPECT_EQ(fetched, 0u);
}

TEST_F(ComEnumTest, CloneStartsAtTheSourcesPositionAndMovesAlone)
{
    CComPtr<IEnumString> e = MakeStrings({L"a", L"b", L"c"});
    // This moves past a, so the clone begins at b.
    ASSERT_EQ(e->Skip(1), S_OK);
    CComPtr<IEnumString> clone;
    ASSERT_HRESULT_SUCCEEDED(e->Clone(&clone));
    // Both calls read b, so the clone keeps its own position and fetching from it left the source
    // where it was.
    EXPECT_EQ(Fetch(clone, 1, S_OK, 1), std::vector<std::wstring>{L"b"});
    EXPECT_EQ(Fetch(e, 1, S_OK, 1), std::vector<std::wstring>{L"b"});
    // Only c remains for the clone, so asking for three gives one item and S_FALSE.
    EXPECT_EQ(Fetch(clone, 3, S_FALSE, 1), std::vector<std::wstring>{L"c"});
    e.Release(); // the clone keeps the shared copy alive
    // Reset goes back to a; the clone still reaches all three items after the source is gone.
    ASSERT_HRESULT_SUCCEEDED(clone->Reset());
    EXPECT_EQ(Fetch(clone, 3, S_OK, 3), (std::vector<std::wstring>{L"a", L"b", L"c"}));
    EXPECT_EQ(clone->Clone(nullptr), E_INVALIDARG);
}

TEST_F(ComEnumTest, EmptyEnumeratorDeliversNothing)
{
    CComPtr<IEnumString> e = MakeStrings({});
    Fetch(e, 1, S_FALSE, 0);
    EXPECT_EQ(e->Skip(1), S_FALSE);
    // Asking for zero items succeeds even when nothing is left.
    Fetch(e, 0, S_OK, 0);
}

TEST_F(ComEnumTest, InterfaceEnumeratorHoldsAndHandsOutReferences)
{
    CComPtr<IUnknown> a = MakeObject<CTestObject>();
    CComPtr<IUnknown> b = MakeObject<CTestObject>();
    // These are raw pointers only, so the reference counts checked below come from the enumerator
    // itself.
    IUnknown* items[] = {a, b};
    CComObject<CEnumUnknowns>* raw = nullptr;
    ASSERT_HRESULT_SUCCEEDED(CComObject<CEnumUnknowns>::CreateInstance(&raw));
    CComPtr<IUnknown> holder(raw->GetUnknown());
    ASSERT_HRESULT_SUCCEEDED(raw->Init(items, items + 2, nullptr));
    // a is now held once by its CComPtr and once by the enumerator after Init.
    EXPECT_EQ(RefCount(a), 2);
    CComPtr<IEnumUnknown> e;
    ASSERT_HRESULT_SUCCEEDED(holder->QueryInterface(IID_IEnumUnknown, reinterpret_cast<void**>(&e)));
    IUnknown* out[2] = {};
    ULONG fetched = 0;
    ASSERT_EQ(e->Next(2, out, &fetched), S_OK);
    CComPtr<IUnknown> first, second;
    // Next adds a reference to each interface it hands out, and Attach takes that reference over
    // without adding another.
    first.Attach(out[0]);
    second.Attach(out[1]);
    EXPECT_EQ(first.Get(), a.Get());
    // The count is 3: a's CComPtr, the enumerator and first.
    EXPECT_EQ(RefCount(a), 3);
    e.Release();
    holder.Release();
    // Dropping both references destroys the enumerator, which gives up its hold on a; a's CComPtr
    // and first remain.
    EXPECT_EQ(RefCount(a), 2);
}

} // namespace
