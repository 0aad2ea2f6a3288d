/*
 * Checks the OPC structure helpers: the Init, Clear, Free and Copy functions for item, property,
 * browse and server-status structures, and a set of small utilities. The leak cases build each
 * structure from task memory the way a client would hand it over. They free it with the helper
 * under test and let the malloc spy prove that the outstanding block count returned to where it
 * started. Other tests check null-argument refusal, the fields initialisers write, deep copies and
 * comparisons, rollback of a failed variant-array copy, browse-name escaping and SAFEARRAY feature
 * repairs.
 */
#include "opcserver/base/OPCUtils.h"

#include "foundation/time/FileTime.h"
#include "foundation/variant/SafeArray.h"
#include "opcserver/base/OPCUtilsBase.h"
#include "opcserver/base/VTQ.h"
#include "platform/ComVariant.h"
#include "platform/InvalidArgException.h"
#include "platform/StringList.h"
#include "tests/opcserver/base/TaskAllocationCounter.h"
#include "tests/opcserver/base/TaskMemoryFill.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
using namespace TaskMemoryFill;

// Returns count properties in one task-memory array. Each owns two task texts and an array value,
// so a correct free must release the texts, the values and the array itself.
OPCITEMPROPERTY* FilledProperties(DWORD count)
{
    OPCITEMPROPERTY* properties = TaskArray<OPCITEMPROPERTY>(count);
    for (DWORD i = 0; i < count; ++i)
    {
        InitOPCITEMPROPERTY(&properties[i]);
        properties[i].szItemID = TaskText(L"a.b");
        properties[i].szDescription = TaskText(L"Item Value");
        PutArrayValue(&properties[i].vValue);
    }
    return properties;
}

// A named scenario: the name goes into the trace, and the function must release every task block
// it allocates.
struct LeakCase
{
    const char* name;
    std::function<void()> buildAndFree;
};

const LeakCase LeakCases[] = {
    {"OPCITEMSTATE",
     [] {
         OPCITEMSTATE* states = TaskArray<OPCITEMSTATE>(3);
         for (DWORD i = 0; i < 3; ++i)
         {
             InitOPCITEMSTATE(&states[i]);
             PutArrayValue(&states[i].vDataValue);
         }
         FreeOPCITEMSTATEArray(3, states);
     }},
    {"OPCITEMDEF",
     [] {
         // Each definition owns an item ID, an access path and a 4-byte blob, all of which the
         // array freer must release along with the array.
         OPCITEMDEF* definitions = TaskArray<OPCITEMDEF>(2);
         for (DWORD i = 0; i < 2; ++i)
         {
             InitOPCITEMDEF(&definitions[i]);
             definitions[i].szItemID = TaskText(L"x.y");
             definitions[i].szAccessPath = TaskText(L"path");
             definitions[i].dwBlobSize = 4;
             definitions[i].pBlob = TaskBlob(4);
         }
         FreeOPCITEMDEFArray(2, definitions);
     }},
    {"OPCITEMRESULT",
     [] {
         OPCITEMRESULT* results = TaskArray<OPCITEMRESULT>(2);
         // Zeroed rather than initialised. The first result has a null blob the freer must skip;
         // the second owns an 8-byte blob.
         results[0] = {};
         results[1] = {};
         results[1].dwBlobSize = 8;
         results[1].pBlob = TaskBlob(8);
         FreeOPCITEMRESULTArray(2, results);
     }},
    {"OPCITEMATTRIBUTES",
     [] {
         // Lives on the stack, so the clear must release only what the members point to and leave
         // the structure itself alone.
         OPCITEMATTRIBUTES attributes;
         InitOPCITEMATTRIBUTES(&attributes);
         attributes.szItemID = TaskText(L"x");
         attributes.szAccessPath = TaskText(L"p");
         attributes.pBlob = TaskBlob(2);
         PutArrayValue(&attributes.vEUInfo);
         ClearOPCITEMATTRIBUTES(&attributes);
         InitOPCITEMATTRIBUTES(&attributes); // nothing set: nothing freed
         ClearOPCITEMATTRIBUTES(&attributes);
     }},
    {"OPCITEMPROPERTY", [] { FreeOPCITEMPROPERTYArray(3, FilledProperties(3)); }},
    {"OPCITEMPROPERTIES",
     [] {
         OPCITEMPROPERTIES* sets = TaskArray<OPCITEMPROPERTIES>(2);
         // The first set stays empty with a null property pointer; the second owns two filled
         // properties.
         InitOPCITEMPROPERTIES(&sets[0]);
         InitOPCITEMPROPERTIES(&sets[1]);
         sets[1].dwNumProperties = 2;
         sets[1].pItemProperties = FilledProperties(2);
         FreeOPCITEMPROPERTIESArray(2, sets);
     }},
    {"OPCBROWSEELEMENT",
     [] {
         OPCBROWSEELEMENT* elements = TaskArray<OPCBROWSEELEMENT>(2);
         for (DWORD i = 0; i < 2; ++i)
         {
             InitOPCBROWSEELEMENT(&elements[i]);
             elements[i].szName = TaskText(L"name");
             elements[i].szItemID = TaskText(L"a.name");
             // Element i owns i + 1 properties (one, then two), so nested property arrays of
             // different sizes are freed as well.
             elements[i].ItemProperties.dwNumProperties = i + 1;
             elements[i].ItemProperties.pItemProperties = FilledProperties(i + 1);
         }
         FreeOPCBROWSEELEMENTArray(2, elements);
     }},
    {"OPCSERVERSTATUS",
     [] {
         // The status itself is a task block, so the count balances only if FreeOPCSERVERSTATUS
         // frees the structure as well as its vendor text.
         auto* status = TaskArray<OPCSERVERSTATUS>(1);
         InitOPCSERVERSTATUS(status);
         status->szVendorInfo = TaskText(L"Vendor");
         FreeOPCSERVERSTATUS(status);
     }},
    {"OPCSERVERSTATUS copies",
     [] {
         OPCSERVERSTATUS source, copy;
         InitOPCSERVERSTATUS(&source);
         InitOPCSERVERSTATUS(&copy);
         source.szVendorInfo = TaskText(L"Vendor");
         CopyOPCSERVERSTATUS(source, &copy);
         CopyOPCSERVERSTATUS(source, &copy); // replaces, frees the first copy
         CopyOPCSERVERSTATUS(copy, &copy);   // onto itself
         ClearOPCSERVERSTATUS(&copy);
         ClearOPCSERVERSTATUS(&source);
     }},
    {"VARIANT array",
     [] {
         // The first value is empty and the second owns an array. The copies are freed on their
         // own, so the count balances only if freeing them releases whatever the copy allocated.
         VARIANT* values = TaskArray<VARIANT>(2);
         InitVariantArray(2, values);
         PutArrayValue(&values[1]);
         VARIANT* copies = TaskArray<VARIANT>(2);
         InitVariantArray(2, copies);
         CopyVariantArray(2, values, copies);
         FreeVariantArray(2, copies);
         FreeVariantArray(2, values);
     }},
};
} // namespace

TEST(OPCUtils, InitClearAndFreeLeaveNoTaskMemory)
{
    CTaskAllocationCounter& counter = CTaskAllocationCounter::Instance();
    // If the spy could not be registered the count would never move, and every leak check would
    // pass without proving anything, so the test stops.
    ASSERT_TRUE(counter.IsRegistered());
    for (const LeakCase& c : LeakCases)
    {
        SCOPED_TRACE(c.name);
        // Only the difference matters, since the total also holds blocks still allocated from
        // earlier work.
        const long before = counter.Outstanding();
        c.buildAndFree();
        EXPECT_EQ(counter.Outstanding(), before);
    }
}

TEST(OPCUtils, ArrayFreersCheckTheirArguments)
{
    const std::function<void(DWORD)> freers[] = {
        [](DWORD n) { FreeOPCITEMSTATEArray(n, nullptr); },
        [](DWORD n) { FreeOPCITEMDEFArray(n, nullptr); },
        [](DWORD n) { FreeOPCITEMRESULTArray(n, nullptr); },
        [](DWORD n) { FreeOPCITEMPROPERTYArray(n, nullptr); },
        [](DWORD n) { FreeOPCITEMPROPERTIESArray(n, nullptr); },
        [](DWORD n) { FreeOPCBROWSEELEMENTArray(n, nullptr); },
        [](DWORD n) { InitVariantArray(n, nullptr); },
        [](DWORD n) { ClearVariantArray(n, nullptr); },
        [](DWORD n) { FreeVariantArray(n, nullptr); },
        [](DWORD n) { CopyVariantArray(n, nullptr, nullptr); },
    };
    for (size_t i = 0; i < std::size(freers); ++i)
    {
        SCOPED_TRACE(i);
        // A count of 0 with null arrays is accepted, and a count of 2 with null arrays throws
        // CInvalidArgException. The single-structure helpers below refuse null outright.
        EXPECT_NO_THROW(freers[i](0));
        EXPECT_THROW(freers[i](2), CInvalidArgException);
    }
    EXPECT_THROW(FreeOPCSERVERSTATUS(nullptr), CInvalidArgException);
    EXPECT_THROW(InitOPCITEMDEF(nullptr), CInvalidArgException);
    EXPECT_THROW(ClearOPCITEMSTATE(nullptr), CInvalidArgException);
}

TEST(OPCUtils, Initialisers)
{
    OPCITEMDEF definition;
    // Filling with 0xCD first shows which fields the initialiser writes: a field it skipped would
    // still hold the pattern and fail its check.
    std::memset(&definition, 0xCD, sizeof(definition));
    InitOPCITEMDEF(&definition);
    EXPECT_TRUE(definition.bActive);
    EXPECT_EQ(definition.szItemID, nullptr);
    EXPECT_EQ(definition.pBlob, nullptr);
    EXPECT_EQ(definition.vtRequestedDataType, VT_EMPTY);

    OPCSERVERSTATUS status;
    std::memset(&status, 0xCD, sizeof(status));
    InitOPCSERVERSTATUS(&status);
    // A fresh status reports bandwidth 0xFFFFFFFF rather than zero, with state, start time and
    // vendor text zeroed.
    EXPECT_EQ(status.dwBandWidth, 0xFFFFFFFFu);
    EXPECT_EQ(status.dwServerState, 0);
    EXPECT_EQ(FileTimeToUInt64(status.ftStartTime), 0u);
    EXPECT_EQ(status.szVendorInfo, nullptr);

    OPCBROWSEELEMENT element;
    std::memset(&element, 0xCD, sizeof(element));
    InitOPCBROWSEELEMENT(&element);
    EXPECT_EQ(element.ItemProperties.pItemProperties, nullptr);
    EXPECT_EQ(element.ItemProperties.dwNumProperties, 0u);

    OPCITEMSTATE state;
    std::memset(&state, 0xCD, sizeof(state));
    InitOPCITEMSTATE(&state);
    EXPECT_EQ(state.vDataValue.vt, VT_EMPTY);
    EXPECT_EQ(state.hClient, 0u);
}

TEST(OPCUtils, FillAndCopyItemState)
{
    // A BSTR value, timestamp 77 and quality 0xC0, filled into a state for client handle 42.
    const CVTQ record(CComVariant(L"text"), UInt64ToFileTime(77), 0xC0);
    OPCITEMSTATE state, copy;
    InitOPCITEMSTATE(&state);
    InitOPCITEMSTATE(&copy);
    EXPECT_EQ(FillOPCITEMSTATE(&state, 42, record), S_OK);
    EXPECT_EQ(state.hClient, 42u);
    EXPECT_EQ(state.wQuality, 0xC0);
    EXPECT_EQ(FileTimeToUInt64(state.ftTimeStamp), 77u);
    EXPECT_STREQ(state.vDataValue.bstrVal, L"text");
    EXPECT_EQ(CopyOPCITEMSTATE(state, &copy), S_OK);
    EXPECT_EQ(copy.hClient, 42u);
    EXPECT_STREQ(copy.vDataValue.bstrVal, L"text");
    // The copy owns a separate BSTR with the same text, so the two states are cleared
    // independently.
    EXPECT_NE(copy.vDataValue.bstrVal, state.vDataValue.bstrVal);
    ClearOPCITEMSTATE(&copy);
    ClearOPCITEMSTATE(&state);
}

TEST(OPCUtils, CopyAndCompareServerStatus)
{
    OPCSERVERSTATUS source, copy;
    InitOPCSERVERSTATUS(&source);
    InitOPCSERVERSTATUS(&copy);
    source.dwServerState = OPC_STATUS_RUNNING;
    source.dwGroupCount = 3;
    source.wMajorVersion = 2;
    source.ftStartTime = UInt64ToFileTime(1234);
    // With no vendor text in the source, the copy's text stays null and the two compare equal.
    EXPECT_EQ(CopyOPCSERVERSTATUS(source, &copy), S_OK); // no vendor text
    EXPECT_EQ(copy.szVendorInfo, nullptr);
    EXPECT_TRUE(IsEqualOPCSERVERSTATUS(source, copy));

    source.szVendorInfo = TaskText(L"Vendor");
    // The comparison covers the vendor text: null against "Vendor" is unequal, while two different
    // buffers holding the same text are equal.
    EXPECT_FALSE(IsEqualOPCSERVERSTATUS(source, copy));
    EXPECT_EQ(CopyOPCSERVERSTATUS(source, &copy), S_OK);
    EXPECT_NE(copy.szVendorInfo, source.szVendorInfo);
    EXPECT_STREQ(copy.szVendorInfo, L"Vendor");
    EXPECT_TRUE(IsEqualOPCSERVERSTATUS(source, copy));
    // Copying a status onto itself keeps its vendor text readable, so the copy cannot release the
    // old text before reading the new one.
    EXPECT_EQ(CopyOPCSERVERSTATUS(copy, &copy), S_OK);
    EXPECT_STREQ(copy.szVendorInfo, L"Vendor");

    copy.dwGroupCount = 4;
    EXPECT_FALSE(IsEqualOPCSERVERSTATUS(source, copy));
    ClearOPCSERVERSTATUS(&copy);
    ClearOPCSERVERSTATUS(&source);
}

TEST(OPCUtils, CopyVariantArrayUndoesAPartialCopy)
{
    VARIANT source[3];
    InitVariantArray(3, source);
    source[0].vt = VT_BSTR;
    source[0].bstrVal = SysAllocString(L"one");
    source[1].vt = VT_I4;
    source[1].lVal = 2;
    source[2].vt = 0x7F; // VariantCopy refuses this type
    VARIANT dest[3];
    InitVariantArray(3, dest);
    // Elements are copied in order. The third fails with DISP_E_BADVARTYPE, and the two already in
    // dest, including a new BSTR, are cleared back to VT_EMPTY, leaving nothing for the caller to
    // free.
    EXPECT_EQ(CopyVariantArray(3, source, dest), DISP_E_BADVARTYPE);
    EXPECT_EQ(dest[0].vt, VT_EMPTY);
    EXPECT_EQ(dest[1].vt, VT_EMPTY);
    // The odd type is put back to a clearable one first, since clearing would refuse it just as
    // copying did.
    source[2].vt = VT_EMPTY;
    ClearVariantArray(3, source);
}

TEST(OPCUtils, EscapeBrowseNameAndBuildBrowsePath)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"a.b/c&d", "a&.b&/c&&d"}, {"&.", "&&&."}, {"plain", "plain"}, {"", ""}, {"..", "&.&."}, {"//&&", "&/&/&&&&"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(EscapeBrowseName(c.in), c.out);
    }
    // Null input gives an empty string instead of failing.
    EXPECT_EQ(EscapeBrowseName(nullptr), "");

    CStringList elements;
    CString path;
    // An empty list gives the root "/". Otherwise each element is escaped and prefixed with '/',
    // so "Area.1" and "Meter/2" give "/Area&.1/Meter&/2".
    EXPECT_TRUE(BuildBrowsePath(elements, path));
    EXPECT_EQ(path, "/");
    elements.AddTail("Area.1");
    elements.AddTail("Meter/2");
    EXPECT_TRUE(BuildBrowsePath(elements, path));
    EXPECT_EQ(path, "/Area&.1/Meter&/2");
}

TEST(OPCUtils, SmallTestsAndValues)
{
    for (DWORD filter = 0; filter < 5; ++filter)
        EXPECT_EQ(IsValidBrowseFilter(filter), filter >= 1 && filter <= 3) << filter;
    // The later time has its top bit set, so a signed comparison would rank it below 5;
    // LaterFileTime must still pick it in either argument order.
    const FILETIME early = UInt64ToFileTime(5), late = UInt64ToFileTime(0x8000000000000000ULL);
    EXPECT_EQ(FileTimeToUInt64(LaterFileTime(early, late)), FileTimeToUInt64(late));
    EXPECT_EQ(FileTimeToUInt64(LaterFileTime(late, early)), FileTimeToUInt64(late));
    // 0xFFFF is the largest WORD rather than -1, so both helpers compare unsigned.
    EXPECT_EQ(MaxWord(3, 0xFFFF), 0xFFFF);
    EXPECT_EQ(MinWord(3, 0xFFFF), 3);
    // Seeded outside the checked range so that a call which leaves it untouched fails. The bias is
    // in minutes, between -14 and +12 hours.
    LONG bias = 12345;
    EXPECT_TRUE(GetTimeZoneBias(&bias));
    EXPECT_GE(bias, -14 * 60);
    EXPECT_LE(bias, 12 * 60);
}

TEST(OPCUtils, RepairArrayFeatures)
{
    CComVariant scalar(5);
    EXPECT_TRUE(RepairArrayFeatures(&scalar));

    VARIANT noDescriptor;
    VariantInit(&noDescriptor);
    noDescriptor.vt = VT_ARRAY | VT_I4;
    // An array type with no descriptor cannot be repaired, while the plain scalar above passes
    // untouched.
    EXPECT_FALSE(RepairArrayFeatures(&noDescriptor));

    CComVariant array;
    CSafeArray holder;
    ASSERT_TRUE(holder.CreateVector(VT_I4, 0, 2));
    holder.DetachToVariant(&array);
    // The flag is set on a freshly created vector; the repair clears it and reports success.
    array.parray->fFeatures |= FADF_HAVEVARTYPE;
    EXPECT_TRUE(RepairArrayFeatures(&array));
    EXPECT_EQ(array.parray->fFeatures & FADF_HAVEVARTYPE, 0);
    array.parray->fFeatures |= FADF_HAVEVARTYPE; // destroyed as it was made

    VARIANT values[2];
    values[0] = noDescriptor;
    VariantInit(&values[1]);
    VARIANT* pointer = values;
    // One element has no descriptor, so the whole call fails, but the caller's pointer is left as
    // it was.
    EXPECT_FALSE(RepairVariantArrayFeatures(pointer, 2));
    EXPECT_EQ(pointer, values);
    OPCITEMSTATE states[1];
    InitOPCITEMSTATE(&states[0]);
    OPCITEMSTATE* statePointer = states;
    EXPECT_TRUE(RepairItemStateFeatures(statePointer, 1));
    OPCITEMSTATE* unreadable = reinterpret_cast<OPCITEMSTATE*>(static_cast<UINT_PTR>(0x10));
    // The pointer 0x10, given as unreadable, makes the call fail and reset the caller's pointer to
    // null, which the helper can do because it takes the pointer by reference.
    EXPECT_FALSE(RepairItemStateFeatures(unreadable, 1));
    EXPECT_EQ(unreadable, nullptr);
}
