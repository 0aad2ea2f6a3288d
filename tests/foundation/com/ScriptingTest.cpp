/*
 * Tests helpers around the scripting Dictionary object: typed item reads and writes, copying to
 * and from maps, saving to and loading from streams, and converting script arguments held in
 * VARIANTs. Each fixture test runs in a single-threaded apartment with a fresh Dictionary created
 * by ProgID. Entries renders the contents as key and item texts tagged with their VARTYPE numbers,
 * so order and types can be compared after round trips. Stream tests write to memory streams and
 * rewind them before reading.
 */
#include "foundation/com/ComStreams.h"
#include "foundation/com/MultithreadedApartment.h"
#include "foundation/com/Scripting.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <comdef.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The error the Dictionary's Add returns for a key that already exists.
constexpr HRESULT DuplicateKey = static_cast<HRESULT>(0x800A01C9);
// Passed as the result for absent keys, so a return of S_FALSE shows the key was missing.
constexpr HRESULT Missing = S_FALSE;

CComPtr<IDictionary> NewDictionary()
{
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(L"Scripting.Dictionary", &clsid), S_OK);
    CComPtr<IDictionary> dictionary;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDictionary,
                               reinterpret_cast<void**>(&dictionary)),
              S_OK);
    return dictionary;
}

CComPtr<IStream> NewStream()
{
    CComPtr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    return stream;
}

void Rewind(IStream* stream)
{
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

long Count(IDictionary* dictionary)
{
    // Stays -1 if get_Count fails.
    long count = -1;
    dictionary->get_Count(&count);
    return count;
}

void Add(IDictionary* dictionary, const CComVariant& key, const CComVariant& item)
{
    // Copies are made because Add takes non-const VARIANT pointers.
    CComVariant k(key);
    CComVariant i(item);
    ASSERT_EQ(dictionary->Add(&k, &i), S_OK);
}

// Keys and items as texts, in the dictionary's order.
std::vector<std::pair<std::wstring, std::wstring>> Entries(IDictionary* dictionary)
{
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    CComVariant keys;
    EXPECT_EQ(dictionary->Keys(&keys), S_OK);
    // The Keys array of an empty dictionary is not read.
    if (Count(dictionary) == 0)
        return entries;
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(keys.parray, 1, &lower);
    SafeArrayGetUBound(keys.parray, 1, &upper);
    for (LONG index = lower; index <= upper; ++index)
    {
        CComVariant key;
        SafeArrayGetElement(keys.parray, &index, &key);
        CComVariant item;
        dictionary->get_Item(&key, &item);
        CComVariant keyText;
        CComVariant itemText;
        VariantChangeType(&keyText, &key, 0, VT_BSTR);
        VariantChangeType(&itemText, &item, 0, VT_BSTR);
        // The VARTYPE is appended, so the integer key 5 with item "five" gives 5:3 and five:8,
        // while the text key "5" would give 5:8.
        entries.emplace_back(std::wstring(keyText.bstrVal) + L":" + std::to_wstring(key.vt),
                             std::wstring(itemText.bstrVal) + L":" + std::to_wstring(item.vt));
    }
    return entries;
}

class ScriptingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Requires S_OK, not S_FALSE, so the thread must be new to COM; each test pairs this with
        // the CoUninitialize in TearDown.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        m_dictionary = NewDictionary();
        ASSERT_TRUE(m_dictionary);
    }
    void TearDown() override
    {
        // Released before CoUninitialize, while COM is still set up on this thread.
        m_dictionary = nullptr;
        CoUninitialize();
    }

    CComPtr<IDictionary> m_dictionary;
};

TEST_F(ScriptingTest, TypedItemReadsAndWrites)
{
    ULONG number = 7;
    // An absent key returns the given result and leaves the output untouched.
    EXPECT_EQ(GetDictionaryULong(m_dictionary, "absent", &number, Missing), Missing);
    EXPECT_EQ(number, 7u);
    EXPECT_FALSE(HasDictionaryItem(m_dictionary, "absent"));
    EXPECT_EQ(Count(m_dictionary), 0); // asking does not add

    ASSERT_EQ(PutDictionaryItem(m_dictionary, "text", CComVariant(L"42")), S_OK);
    // The text "42" is converted to a number when read.
    EXPECT_EQ(GetDictionaryULong(m_dictionary, "text", &number, Missing), S_OK);
    EXPECT_EQ(number, 42u);
    USHORT shortNumber = 0;
    EXPECT_EQ(GetDictionaryUShort(m_dictionary, "text", &shortNumber, Missing), S_OK);
    EXPECT_EQ(shortNumber, 42);

    ASSERT_EQ(PutDictionaryLong(m_dictionary, "negative", -5), S_OK);
    // -5 does not fit a ULONG, so the result is DISP_E_OVERFLOW and number keeps its earlier 42.
    EXPECT_EQ(GetDictionaryULong(m_dictionary, "negative", &number, Missing), DISP_E_OVERFLOW);
    EXPECT_EQ(number, 42u);
    // 4000000000 is stored as VT_UI4 and read back as its decimal text.
    ASSERT_EQ(PutDictionaryULong(m_dictionary, "big", 4000000000u), S_OK);
    CString text;
    EXPECT_EQ(GetDictionaryString(m_dictionary, "big", text, Missing), S_OK);
    EXPECT_EQ(text, "4000000000");
    CComVariant raw;
    EXPECT_EQ(GetDictionaryItem(m_dictionary, "big", &raw, Missing), S_OK);
    EXPECT_EQ(raw.vt, VT_UI4);
    EXPECT_TRUE(HasDictionaryItem(m_dictionary, "negative"));
    // Only the three puts added entries; the reads added none.
    EXPECT_EQ(Count(m_dictionary), 3);
}

TEST_F(ScriptingTest, CopiesToMapsLeaveTheDictionaryAsItWas)
{
    Add(m_dictionary, CComVariant(5), CComVariant(L"five"));
    Add(m_dictionary, CComVariant(L"12"), CComVariant(2.5));
    Add(m_dictionary, CComVariant(L"Name"), CComVariant(L"x"));
    const auto before = Entries(m_dictionary);

    CPropertyMap variants;
    // With true, the lookup of "NAME" finds the key "Name"; the integer key 5 is looked up by its
    // text.
    DictionaryToVariantMap(m_dictionary, variants, true);
    EXPECT_EQ(variants.GetCount(), 3);
    CComVariant value;
    ASSERT_TRUE(variants.Lookup("5", value));
    EXPECT_EQ(value, CComVariant(L"five"));
    EXPECT_TRUE(variants.Lookup("NAME", value));

    CMapStringToString texts;
    DictionaryToStringMap(m_dictionary, texts, false);
    CString textValue;
    ASSERT_TRUE(texts.Lookup("Name", textValue));
    EXPECT_EQ(textValue, "x");
    EXPECT_TRUE(texts.Lookup("5", textValue));
    EXPECT_EQ(textValue, "five");

    CLongKeyVariantMap numbers;
    // Every key must convert to a long: "12" does, "Name" does not and throws.
    EXPECT_THROW(DictionaryToLongKeyMap(m_dictionary, numbers), _com_error); // "Name" is no number
    CComVariant name(L"Name");
    ASSERT_EQ(m_dictionary->Remove(&name), S_OK);
    DictionaryToLongKeyMap(m_dictionary, numbers);
    EXPECT_EQ(numbers.GetCount(), 2);
    ASSERT_TRUE(numbers.Lookup(12, value));
    EXPECT_EQ(value, CComVariant(2.5));
    EXPECT_TRUE(numbers.Lookup(5, value));

    // The copies read with the keys as given: nothing was added or altered.
    EXPECT_EQ(Entries(m_dictionary), (std::vector<std::pair<std::wstring, std::wstring>>{
                                         before[0], before[1]}));
}

TEST_F(ScriptingTest, MapsToDictionary)
{
    CMapStringToString texts;
    texts["a"] = "1";
    texts["b"] = "2";
    StringMapToDictionary(texts, m_dictionary, false);
    EXPECT_EQ(Count(m_dictionary), 2);
    try
    {
        // Adding the same keys again with false throws the Dictionary's duplicate-key error.
        StringMapToDictionary(texts, m_dictionary, false);
        ADD_FAILURE() << "a duplicate key was added";
    }
    catch (const _com_error& error)
    {
        EXPECT_EQ(error.Error(), DuplicateKey);
    }
    // With true the dictionary is emptied before adding, as the count of 1 after
    // VariantMapToDictionary below also shows.
    StringMapToDictionary(texts, m_dictionary, true);
    EXPECT_EQ(Count(m_dictionary), 2);

    CPropertyMap variants;
    variants["n"] = CComVariant(3);
    VariantMapToDictionary(variants, m_dictionary, true);
    ULONG number = 0;
    EXPECT_EQ(GetDictionaryULong(m_dictionary, "n", &number, Missing), S_OK);
    EXPECT_EQ(number, 3u);
    EXPECT_EQ(Count(m_dictionary), 1);
}

TEST_F(ScriptingTest, SaveAndLoadKeepOrderAndTypes)
{
    CComPtr<IStream> empty = NewStream();
    // An empty dictionary saves as 4 bytes, the LONG count alone.
    ASSERT_EQ(SaveDictionary(empty, m_dictionary), S_OK);
    ULARGE_INTEGER size{};
    ASSERT_EQ(GetStreamSize(empty, &size), S_OK);
    EXPECT_EQ(size.QuadPart, 4u);
    Rewind(empty);
    Add(m_dictionary, CComVariant(L"stale"), CComVariant(1));
    // Loading replaces the contents, so the stale entry is dropped.
    ASSERT_EQ(LoadDictionary(empty, m_dictionary), S_OK);
    EXPECT_EQ(Count(m_dictionary), 0);

    Add(m_dictionary, CComVariant(L"z"), CComVariant(1));
    Add(m_dictionary, CComVariant(3), CComVariant(L"three"));
    Add(m_dictionary, CComVariant(L"a"), CComVariant(2.5));
    CComPtr<IStream> stream = NewStream();
    ASSERT_EQ(SaveDictionary(stream, m_dictionary), S_OK);
    Rewind(stream);
    CComPtr<IDictionary> copy = NewDictionary();
    ASSERT_EQ(LoadDictionary(stream, copy), S_OK);
    // Order and VARTYPEs survive: integer key 3 stays VT_I4 and 2.5 stays VT_R8.
    EXPECT_EQ(Entries(copy), Entries(m_dictionary));

    // A null stream or dictionary throws instead of returning a failure.
    EXPECT_THROW(SaveDictionary(nullptr, m_dictionary), CInvalidArgException);
    EXPECT_THROW(LoadDictionary(stream, nullptr), CInvalidArgException);
}

TEST_F(ScriptingTest, LoadRefusesStoredObjectsAndShortStreams)
{
    // Hand-built stream of count 1, a text key, then an item marked VT_DISPATCH followed by a
    // class ID; LoadDictionary refuses it with E_ACCESSDENIED before adding anything.
    CComPtr<IStream> objectStream = NewStream();
    const LONG one = 1;
    ASSERT_EQ(objectStream->Write(&one, sizeof one, nullptr), S_OK);
    const CComVariant key(L"k");
    ASSERT_EQ(WriteVariantToStream(objectStream, &key), S_OK);
    const VARTYPE dispatch = VT_DISPATCH;
    ASSERT_EQ(objectStream->Write(&dispatch, sizeof dispatch, nullptr), S_OK);
    CLSID dictionaryClass{};
    CLSIDFromProgID(L"Scripting.Dictionary", &dictionaryClass);
    ASSERT_EQ(WriteClassStm(objectStream, dictionaryClass), S_OK);
    Rewind(objectStream);
    EXPECT_EQ(LoadDictionary(objectStream, m_dictionary), E_ACCESSDENIED);
    EXPECT_EQ(Count(m_dictionary), 0);

    Add(m_dictionary, CComVariant(L"a"), CComVariant(1));
    Add(m_dictionary, CComVariant(L"b"), CComVariant(2));
    CComPtr<IStream> full = NewStream();
    ASSERT_EQ(SaveDictionary(full, m_dictionary), S_OK);
    ULARGE_INTEGER size{};
    GetStreamSize(full, &size);
    // size - 1 cuts into the second entry; 2 cuts into the count itself.
    for (ULONG cut : {static_cast<ULONG>(size.QuadPart) - 1, 2ul}) // shrinking only
    {
        SCOPED_TRACE(cut);
        ULARGE_INTEGER shorter{};
        shorter.QuadPart = cut;
        ASSERT_EQ(full->SetSize(shorter), S_OK);
        Rewind(full);
        CComPtr<IDictionary> target = NewDictionary();
        EXPECT_TRUE(FAILED(LoadDictionary(full, target)));
        // The entry read before the cut is kept; with the count unreadable, nothing is added.
        EXPECT_EQ(Count(target), cut == 2 ? 0 : 1); // entries read before the cut stay
    }

    // A huge count with nothing behind it allocates nothing and fails at once.
    CComPtr<IStream> huge = NewStream();
    const LONG manyItems = 0x7FFFFFFF;
    huge->Write(&manyItems, sizeof manyItems, nullptr);
    Rewind(huge);
    EXPECT_TRUE(FAILED(LoadDictionary(huge, m_dictionary)));
    EXPECT_EQ(Count(m_dictionary), 0);
}

TEST(ScriptingArgumentsTest, OptionalArgumentsAndConversions)
{
    // A VT_ERROR holding DISP_E_PARAMNOTFOUND is how a left-out optional argument arrives.
    const CComVariant leftOut(static_cast<long>(DISP_E_PARAMNOTFOUND), VT_ERROR);
    long number = 9;
    // With true, a missing argument gives S_FALSE; with false it fails. Either way the output
    // keeps its 9.
    EXPECT_EQ(ArgToLong(leftOut, number, true), S_FALSE);
    EXPECT_EQ(number, 9);
    EXPECT_TRUE(FAILED(ArgToLong(leftOut, number, false)));
    EXPECT_EQ(number, 9);
    double real = 0;
    // This call throws CInvalidArgException for the missing argument rather than returning a
    // result.
    EXPECT_THROW(ArgToDouble(leftOut, real, VT_I4, true), CInvalidArgException);
    EXPECT_EQ(ArgToDouble(CComVariant(L"2.5"), real, VT_R8, false), S_OK);
    EXPECT_EQ(real, 2.5);

    LONG fortyTwo = 42;
    VARIANT reference;
    // A by-reference VT_I4 is read through plVal.
    reference.vt = VT_BYREF | VT_I4;
    reference.plVal = &fortyTwo;
    short shortNumber = 0;
    EXPECT_EQ(ArgToShort(reference, shortNumber, false), S_OK);
    EXPECT_EQ(shortNumber, 42);
    unsigned short unsignedShort = 0;
    // 70000 exceeds the USHORT maximum of 65535, giving DISP_E_OVERFLOW.
    EXPECT_EQ(ArgToUShort(CComVariant(L"70000"), unsignedShort, false), DISP_E_OVERFLOW);
    unsigned long unsignedLong = 0;
    EXPECT_EQ(ArgToULong(CComVariant(7), unsignedLong, true), S_OK);
    EXPECT_EQ(unsignedLong, 7u);
    float single = 0;
    EXPECT_EQ(ArgToFloat(CComVariant(1), single, false), S_OK);
    bool flag = false;
    // -1 is VARIANT_TRUE.
    EXPECT_EQ(ArgToBool(CComVariant(-1), flag, false), S_OK);
    EXPECT_TRUE(flag);
    CString text;
    EXPECT_EQ(ArgToString(CComVariant(12), text, false), S_OK);
    EXPECT_EQ(text, "12");
    BSTR bstr = nullptr;
    EXPECT_EQ(ArgToBSTR(CComVariant(L"abc"), &bstr, false), S_OK);
    EXPECT_STREQ(bstr, L"abc");
    SysFreeString(bstr);
    CComVariant copy;
    // The copy is dereferenced: VT_I4, not VT_BYREF.
    EXPECT_EQ(CopyArgument(reference, &copy, false), S_OK);
    EXPECT_EQ(copy.vt, VT_I4);
    // A missing optional argument leaves the destination as it was.
    EXPECT_EQ(CopyArgument(leftOut, &copy, true), S_FALSE);
    EXPECT_EQ(copy.vt, VT_I4);
}

TEST(ScriptingArgumentsTest, DispatchArgumentsHoldTheirOwnReference)
{
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    {
        CComPtr<IDictionary> first = NewDictionary();
        CComPtr<IDictionary> second = NewDictionary();
        CComPtr<IDispatch> held;
        // held takes its own reference to the first object.
        EXPECT_EQ(ArgToDispatch(CComVariant(static_cast<IDispatch*>(first.p)), held, false), S_OK);
        EXPECT_EQ(held.p, static_cast<IDispatch*>(first.p));
        EXPECT_EQ(ArgToDispatch(CComVariant(static_cast<IDispatch*>(second.p)), held, false), S_OK);
        EXPECT_EQ(held.p, static_cast<IDispatch*>(second.p));
        // AddRef returns 2, the count with first's own reference plus this one, so held let go of
        // first when it took second.
        EXPECT_EQ(first.p->AddRef(), 2u); // the first one was released
        first.p->Release();
        // A non-object VARIANT fails with DISP_E_TYPEMISMATCH and leaves held on second.
        EXPECT_EQ(ArgToDispatch(CComVariant(3), held, false), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(held.p, static_cast<IDispatch*>(second.p));
    }
    CoUninitialize();
}

TEST(ScriptingApartmentTest, ADictionaryUsedFromTheMultithreadedApartment)
{
    HRESULT put = E_FAIL;
    HRESULT got = E_FAIL;
    ULONG number = 0;
    std::thread worker([&] {
        // Joins the multithreaded apartment for the worker's lifetime, so the Dictionary is
        // created and used from there.
        CMultithreadedApartment apartment;
        CComPtr<IDictionary> dictionary = NewDictionary();
        // A failed creation leaves put and got at E_FAIL, which fails the checks after join.
        if (!dictionary)
            return;
        put = PutDictionaryULong(dictionary, "n", 17);
        got = GetDictionaryULong(dictionary, "n", &number, Missing);
    });
    worker.join();
    EXPECT_EQ(put, S_OK);
    EXPECT_EQ(got, S_OK);
    EXPECT_EQ(number, 17u);
}
} // namespace
