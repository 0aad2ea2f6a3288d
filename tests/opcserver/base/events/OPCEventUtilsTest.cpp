/*
 * Unit tests for the helpers that initialise, copy, clear and compare ONEVENTSTRUCT,
 * OPCCONDITIONSTATE and OPCEVENTSERVERSTATUS, and for the checks on severities, event types and
 * masks. The texts and arrays in these structures live in COM task memory. CTaskAllocationCounter
 * counts outstanding blocks and can make the n-th allocation fail, so the tests can show that a
 * copy frees what it allocates and leaves no pointer behind after a failure. FillEvent builds a
 * fully populated event with the TaskMemoryFill helpers. CTrapRecorder swaps in a message box
 * reporter to catch the box shown when a copy returns the trapped HRESULT. The layout test pins
 * the x64 offsets and sizes of the three structures.
 */
#include "opcserver/base/events/OPCEventUtils.h"

#include "foundation/com/HResultTrap.h"
#include "platform/InvalidArgException.h"
#include "platform/MessageBoxReporter.h"
#include "tests/opcserver/base/TaskAllocationCounter.h"
#include "tests/opcserver/base/TaskMemoryFill.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace
{
using namespace TaskMemoryFill;

// An event with every text, an integer and an array attribute.
void FillEvent(ONEVENTSTRUCT& event)
{
    // Zeroing first leaves every field that is not set below at zero.
    InitONEVENTSTRUCT(&event);
    event.wChangeMask = OPC_CHANGE_ACTIVE_STATE | OPC_CHANGE_QUALITY;
    event.wNewState = OPC_CONDITION_ACTIVE;
    event.szSource = TaskText(L"Area.Meter 7");
    event.ftTime = {0x11111111, 0x01D00000};
    event.szMessage = TaskText(L"Flow above limit");
    event.dwEventType = OPC_CONDITION_EVENT;
    event.dwEventCategory = 12;
    event.dwSeverity = 700;
    event.szConditionName = TaskText(L"HighFlow");
    event.szSubconditionName = TaskText(L"HighHigh");
    event.wQuality = 0xC0;
    event.wReserved = 5;
    event.bAckRequired = TRUE;
    event.ftActiveTime = {0x22222222, 0x01D00001};
    event.dwCookie = 99;
    event.dwNumEventAttrs = 2;
    // A two-element attribute array in task memory; the copy must duplicate the array and each
    // VARIANT in it.
    event.pEventAttributes = TaskArray<VARIANT>(2);
    VariantInit(&event.pEventAttributes[0]);
    event.pEventAttributes[0].vt = VT_I4;
    event.pEventAttributes[0].lVal = 1234;
    VariantInit(&event.pEventAttributes[1]);
    // Stores a SAFEARRAY value, which the copy must duplicate rather than share.
    PutArrayValue(&event.pEventAttributes[1]);
    event.szActorID = TaskText(L"operator");
}

// True when every pointer member is NULL; shows that a clear or a failed copy leaves no pointer
// behind.
bool AllPointersNull(const ONEVENTSTRUCT& event)
{
    return event.szSource == nullptr && event.szMessage == nullptr && event.szConditionName == nullptr &&
           event.szSubconditionName == nullptr && event.pEventAttributes == nullptr && event.szActorID == nullptr;
}

template <class T>
bool AllBytesZero(const T& value)
{
    // Compares byte by byte, padding included, so the initialisers must also clear the padding.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    for (size_t i = 0; i < sizeof(T); ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

// Traps one HRESULT and keeps the texts of the boxes while it is installed.
class CTrapRecorder : public CMessageBoxReporter
{
public:
    // Installs itself as the reporter and sets the trap; the previous reporter and trap are kept
    // so the destructor can restore both.
    explicit CTrapRecorder(HRESULT trap) : m_previous(SetInstance(this)), m_previousTrap(GetTrapHResult())
    {
        SetTrapHResult(trap);
    }
    ~CTrapRecorder() override
    {
        SetTrapHResult(m_previousTrap);
        SetInstance(m_previous);
    }
    // Records the text instead of showing a box, and answers IDOK.
    int Show(LPCSTR text, LPCSTR, UINT) override
    {
        texts.emplace_back(text);
        return IDOK;
    }

    std::vector<std::string> texts;

private:
    CMessageBoxReporter* m_previous;
    HRESULT m_previousTrap;
};

// Disarms the spy's planned failure however the case ends.
struct FailureScope
{
    // Makes the counter fail its n-th allocation; the destructor passes 0 to disarm it, even when
    // an assertion leaves the scope early.
    explicit FailureScope(long n) { CTaskAllocationCounter::Instance().FailAllocation(n); }
    ~FailureScope() { CTaskAllocationCounter::Instance().FailAllocation(0); }
};
}

TEST(OPCEventUtils, StructuresHaveThePublishedX64Layout)
{
    struct Member
    {
        const char* name;
        size_t offset;
        size_t expected;
    };
    // Expected 64-bit offsets: pointers take 8 bytes and align to 8, so padding follows smaller
    // members, e.g. wNewState ends at 4 but szSource starts at 8, and szAcknowledgerID moves from
    // 76 to 80.
    const Member members[] = {
        {"ev.wChangeMask", offsetof(ONEVENTSTRUCT, wChangeMask), 0},
        {"ev.wNewState", offsetof(ONEVENTSTRUCT, wNewState), 2},
        {"ev.szSource", offsetof(ONEVENTSTRUCT, szSource), 8},
        {"ev.ftTime", offsetof(ONEVENTSTRUCT, ftTime), 16},
        {"ev.szMessage", offsetof(ONEVENTSTRUCT, szMessage), 24},
        {"ev.dwEventType", offsetof(ONEVENTSTRUCT, dwEventType), 32},
        {"ev.dwEventCategory", offsetof(ONEVENTSTRUCT, dwEventCategory), 36},
        {"ev.dwSeverity", offsetof(ONEVENTSTRUCT, dwSeverity), 40},
        {"ev.szConditionName", offsetof(ONEVENTSTRUCT, szConditionName), 48},
        {"ev.szSubconditionName", offsetof(ONEVENTSTRUCT, szSubconditionName), 56},
        {"ev.wQuality", offsetof(ONEVENTSTRUCT, wQuality), 64},
        {"ev.wReserved", offsetof(ONEVENTSTRUCT, wReserved), 66},
        {"ev.bAckRequired", offsetof(ONEVENTSTRUCT, bAckRequired), 68},
        {"ev.ftActiveTime", offsetof(ONEVENTSTRUCT, ftActiveTime), 72},
        {"ev.dwCookie", offsetof(ONEVENTSTRUCT, dwCookie), 80},
        {"ev.dwNumEventAttrs", offsetof(ONEVENTSTRUCT, dwNumEventAttrs), 84},
        {"ev.pEventAttributes", offsetof(ONEVENTSTRUCT, pEventAttributes), 88},
        {"ev.szActorID", offsetof(ONEVENTSTRUCT, szActorID), 96},
        {"sizeof ONEVENTSTRUCT", sizeof(ONEVENTSTRUCT), 104},
        {"cs.wState", offsetof(OPCCONDITIONSTATE, wState), 0},
        {"cs.wReserved1", offsetof(OPCCONDITIONSTATE, wReserved1), 2},
        {"cs.szActiveSubCondition", offsetof(OPCCONDITIONSTATE, szActiveSubCondition), 8},
        {"cs.szASCDefinition", offsetof(OPCCONDITIONSTATE, szASCDefinition), 16},
        {"cs.dwASCSeverity", offsetof(OPCCONDITIONSTATE, dwASCSeverity), 24},
        {"cs.szASCDescription", offsetof(OPCCONDITIONSTATE, szASCDescription), 32},
        {"cs.wQuality", offsetof(OPCCONDITIONSTATE, wQuality), 40},
        {"cs.wReserved2", offsetof(OPCCONDITIONSTATE, wReserved2), 42},
        {"cs.ftLastAckTime", offsetof(OPCCONDITIONSTATE, ftLastAckTime), 44},
        {"cs.ftSubCondLastActive", offsetof(OPCCONDITIONSTATE, ftSubCondLastActive), 52},
        {"cs.ftCondLastActive", offsetof(OPCCONDITIONSTATE, ftCondLastActive), 60},
        {"cs.ftCondLastInactive", offsetof(OPCCONDITIONSTATE, ftCondLastInactive), 68},
        {"cs.szAcknowledgerID", offsetof(OPCCONDITIONSTATE, szAcknowledgerID), 80},
        {"cs.szComment", offsetof(OPCCONDITIONSTATE, szComment), 88},
        {"cs.dwNumSCs", offsetof(OPCCONDITIONSTATE, dwNumSCs), 96},
        {"cs.pszSCNames", offsetof(OPCCONDITIONSTATE, pszSCNames), 104},
        {"cs.pszSCDefinitions", offsetof(OPCCONDITIONSTATE, pszSCDefinitions), 112},
        {"cs.pdwSCSeverities", offsetof(OPCCONDITIONSTATE, pdwSCSeverities), 120},
        {"cs.pszSCDescriptions", offsetof(OPCCONDITIONSTATE, pszSCDescriptions), 128},
        {"cs.dwNumEventAttrs", offsetof(OPCCONDITIONSTATE, dwNumEventAttrs), 136},
        {"cs.pEventAttributes", offsetof(OPCCONDITIONSTATE, pEventAttributes), 144},
        {"cs.pErrors", offsetof(OPCCONDITIONSTATE, pErrors), 152},
        {"sizeof OPCCONDITIONSTATE", sizeof(OPCCONDITIONSTATE), 160},
        {"st.ftStartTime", offsetof(OPCEVENTSERVERSTATUS, ftStartTime), 0},
        {"st.ftCurrentTime", offsetof(OPCEVENTSERVERSTATUS, ftCurrentTime), 8},
        {"st.ftLastUpdateTime", offsetof(OPCEVENTSERVERSTATUS, ftLastUpdateTime), 16},
        {"st.dwServerState", offsetof(OPCEVENTSERVERSTATUS, dwServerState), 24},
        {"st.wMajorVersion", offsetof(OPCEVENTSERVERSTATUS, wMajorVersion), 28},
        {"st.wMinorVersion", offsetof(OPCEVENTSERVERSTATUS, wMinorVersion), 30},
        {"st.wBuildNumber", offsetof(OPCEVENTSERVERSTATUS, wBuildNumber), 32},
        {"st.wReserved", offsetof(OPCEVENTSERVERSTATUS, wReserved), 34},
        {"st.szVendorInfo", offsetof(OPCEVENTSERVERSTATUS, szVendorInfo), 40},
        {"sizeof OPCEVENTSERVERSTATUS", sizeof(OPCEVENTSERVERSTATUS), 48},
    };
    for (const Member& m : members)
        EXPECT_EQ(m.expected, m.offset) << m.name;
    // The server state enum takes 4 bytes.
    EXPECT_EQ(4u, sizeof(OPCEVENTSERVERSTATE));
    EXPECT_EQ(7u, OPC_ALL_EVENTS);
    EXPECT_EQ(0x80, OPC_CHANGE_ATTRIBUTE);
    EXPECT_EQ(4, OPC_CONDITION_ACKED);
}

TEST(OPCEventUtils, InitialisersZeroEveryField)
{
    ONEVENTSTRUCT events[2];
    // Filling with 0xCD first makes any byte the initialiser skips show up.
    std::memset(events, 0xCD, sizeof(events));
    InitONEVENTSTRUCTArray(2, events);
    EXPECT_TRUE(AllBytesZero(events));
    OPCCONDITIONSTATE state;
    std::memset(&state, 0xCD, sizeof(state));
    InitOPCCONDITIONSTATE(&state);
    EXPECT_TRUE(AllBytesZero(state));
    OPCEVENTSERVERSTATUS status;
    std::memset(&status, 0xCD, sizeof(status));
    InitOPCEVENTSERVERSTATUS(&status);
    EXPECT_TRUE(AllBytesZero(status));
}

TEST(OPCEventUtils, CopyONEVENTSTRUCTCopiesDeeply)
{
    ONEVENTSTRUCT source;
    FillEvent(source);
    ONEVENTSTRUCT copy;
    InitONEVENTSTRUCT(&copy);
    // The copy must allocate its own texts and arrays while keeping every scalar field.
    ASSERT_EQ(S_OK, CopyONEVENTSTRUCT(source, &copy));
    EXPECT_EQ(source.wChangeMask, copy.wChangeMask);
    EXPECT_EQ(source.wNewState, copy.wNewState);
    EXPECT_STREQ(L"Area.Meter 7", copy.szSource);
    // Equal text but a different pointer: the string was duplicated.
    EXPECT_NE(source.szSource, copy.szSource);
    EXPECT_EQ(0, std::memcmp(&source.ftTime, &copy.ftTime, sizeof(FILETIME)));
    EXPECT_STREQ(L"Flow above limit", copy.szMessage);
    EXPECT_EQ(OPC_CONDITION_EVENT, copy.dwEventType);
    EXPECT_EQ(12u, copy.dwEventCategory);
    EXPECT_EQ(700u, copy.dwSeverity);
    EXPECT_STREQ(L"HighFlow", copy.szConditionName);
    EXPECT_STREQ(L"HighHigh", copy.szSubconditionName);
    EXPECT_EQ(0xC0, copy.wQuality);
    EXPECT_EQ(5, copy.wReserved);
    EXPECT_TRUE(copy.bAckRequired);
    EXPECT_EQ(0, std::memcmp(&source.ftActiveTime, &copy.ftActiveTime, sizeof(FILETIME)));
    EXPECT_EQ(99u, copy.dwCookie);
    ASSERT_EQ(2u, copy.dwNumEventAttrs);
    ASSERT_NE(source.pEventAttributes, copy.pEventAttributes);
    EXPECT_EQ(VT_I4, copy.pEventAttributes[0].vt);
    EXPECT_EQ(1234, copy.pEventAttributes[0].lVal);
    EXPECT_EQ(VT_ARRAY | VT_I4, copy.pEventAttributes[1].vt);
    EXPECT_NE(source.pEventAttributes[1].parray, copy.pEventAttributes[1].parray);
    EXPECT_STREQ(L"operator", copy.szActorID);

    // A NULL text stays NULL; an empty one becomes an allocated empty string.
    CoTaskMemFree(source.szMessage);
    source.szMessage = nullptr;
    CoTaskMemFree(source.szActorID);
    source.szActorID = TaskText(L"");
    // copy still holds the earlier copy; CopyONEVENTSTRUCT replaces it.
    ASSERT_EQ(S_OK, CopyONEVENTSTRUCT(source, &copy));
    EXPECT_EQ(nullptr, copy.szMessage);
    ASSERT_NE(nullptr, copy.szActorID);
    EXPECT_STREQ(L"", copy.szActorID);

    // Onto itself: nothing changes.
    const LPWSTR sourceText = copy.szSource;
    EXPECT_EQ(S_OK, CopyONEVENTSTRUCT(copy, &copy));
    EXPECT_EQ(sourceText, copy.szSource);
    EXPECT_STREQ(L"Area.Meter 7", copy.szSource);

    // Clearing frees the texts and the attribute array and sets their pointers to NULL.
    ClearONEVENTSTRUCT(&copy);
    EXPECT_TRUE(AllPointersNull(copy));
    EXPECT_EQ(2u, copy.dwNumEventAttrs); // the other fields stay
    EXPECT_EQ(700u, copy.dwSeverity);
    // The source's task memory is released as well.
    ClearONEVENTSTRUCT(&source);
}

TEST(OPCEventUtils, AnAttributeCountWithoutArrayCopiesAndClears)
{
    ONEVENTSTRUCT source;
    InitONEVENTSTRUCT(&source);
    source.dwNumEventAttrs = 3; // count, but no array
    ONEVENTSTRUCT copy;
    InitONEVENTSTRUCT(&copy);
    ASSERT_EQ(S_OK, CopyONEVENTSTRUCT(source, &copy));
    EXPECT_EQ(3u, copy.dwNumEventAttrs);
    // A count without an array is copied as a NULL array, and the count is kept.
    EXPECT_EQ(nullptr, copy.pEventAttributes);
    EXPECT_NO_THROW(ClearONEVENTSTRUCT(&copy));
    EXPECT_NO_THROW(ClearONEVENTSTRUCT(&copy)); // twice: the freed pointers are NULL
    // A null target throws for clearing and for copying, single or array.
    EXPECT_THROW(ClearONEVENTSTRUCT(nullptr), CInvalidArgException);
    EXPECT_THROW(CopyONEVENTSTRUCT(source, nullptr), CInvalidArgException);
    EXPECT_THROW(ClearONEVENTSTRUCTArray(2, nullptr), CInvalidArgException);
    EXPECT_THROW(CopyONEVENTSTRUCTArray(2, &source, nullptr), CInvalidArgException);
    // A zero count with a NULL array is accepted.
    EXPECT_NO_THROW(ClearONEVENTSTRUCTArray(0, nullptr));
}

TEST(OPCEventUtils, CopiesLeaveNoTaskMemory)
{
    CTaskAllocationCounter& counter = CTaskAllocationCounter::Instance();
    // Without a registered counter, Outstanding would not move and the leak checks would prove
    // nothing.
    ASSERT_TRUE(counter.IsRegistered());
    const long before = counter.Outstanding();
    {
        // The source array itself is in task memory and is freed at the end of the scope.
        ONEVENTSTRUCT* source = TaskArray<ONEVENTSTRUCT>(2);
        FillEvent(source[0]);
        FillEvent(source[1]);
        ONEVENTSTRUCT* copies = TaskArray<ONEVENTSTRUCT>(2);
        InitONEVENTSTRUCTArray(2, copies);
        ASSERT_EQ(S_OK, CopyONEVENTSTRUCTArray(2, source, copies));
        ASSERT_EQ(S_OK, CopyONEVENTSTRUCTArray(2, source, copies)); // replaces the first copies
        ClearONEVENTSTRUCTArray(2, copies);
        ClearONEVENTSTRUCTArray(2, source);
        CoTaskMemFree(copies);
        CoTaskMemFree(source);
    }
    // Every block allocated inside the scope has been freed again.
    EXPECT_EQ(before, counter.Outstanding());
}

TEST(OPCEventUtils, AFailedAllocationClearsTheCopy)
{
    CTaskAllocationCounter& counter = CTaskAllocationCounter::Instance();
    ASSERT_TRUE(counter.IsRegistered());
    ONEVENTSTRUCT source;
    FillEvent(source);
    // Every allocation of the copy fails once in turn, until one copy needs no more.
    long failing = 1;
    // The loop stops at the first n larger than the number of allocations one copy needs, and
    // leaves that n in failing.
    for (;; ++failing)
    {
        SCOPED_TRACE(failing);
        const long before = counter.Outstanding();
        ONEVENTSTRUCT copy;
        InitONEVENTSTRUCT(&copy);
        HRESULT hr;
        {
            FailureScope failure(failing);
            hr = CopyONEVENTSTRUCT(source, &copy);
        }
        if (SUCCEEDED(hr))
        {
            ClearONEVENTSTRUCT(&copy);
            EXPECT_EQ(before, counter.Outstanding());
            break;
        }
        EXPECT_EQ(E_OUTOFMEMORY, hr);
        // A failed copy leaves every pointer NULL and frees what it had already allocated.
        EXPECT_TRUE(AllPointersNull(copy));
        EXPECT_EQ(before, counter.Outstanding());
        // Stops an endless loop if the copy never succeeds.
        ASSERT_LT(failing, 50);
    }
    // Five texts, the attribute array and the copied SAFEARRAY at least.
    EXPECT_GE(failing, 8);

    // In an array, the entries copied before the failing one are freed again.
    ONEVENTSTRUCT sources[3];
    for (ONEVENTSTRUCT& event : sources)
        FillEvent(event);
    // failing is one more than the allocations one copy needs, so failing + 2 hits the third
    // allocation of the second entry: with 8 allocations per copy, failing is 9 and allocation 11
    // fails.
    const long before = counter.Outstanding();
    ONEVENTSTRUCT copies[3];
    InitONEVENTSTRUCTArray(3, copies);
    HRESULT hr;
    {
        FailureScope failure(failing + 2); // inside the second entry
        hr = CopyONEVENTSTRUCTArray(3, sources, copies);
    }
    EXPECT_EQ(E_OUTOFMEMORY, hr);
    // All three copies are empty, including the first one, which had succeeded.
    for (const ONEVENTSTRUCT& copy : copies)
        EXPECT_TRUE(AllPointersNull(copy));
    EXPECT_EQ(before, counter.Outstanding());
    ClearONEVENTSTRUCTArray(3, sources);
    ClearONEVENTSTRUCT(&source);
}

TEST(OPCEventUtils, CopyResultsPassTheTrap)
{
    ONEVENTSTRUCT source;
    InitONEVENTSTRUCT(&source);
    source.dwNumEventAttrs = 1;
    source.pEventAttributes = TaskArray<VARIANT>(1);
    VariantInit(source.pEventAttributes);
    ONEVENTSTRUCT copy;
    InitONEVENTSTRUCT(&copy);
    // E_OUTOFMEMORY is the trapped HRESULT; a successful copy must neither leave it in LastHResult
    // nor show a box.
    CTrapRecorder recorder(E_OUTOFMEMORY);
    EXPECT_EQ(S_OK, CopyONEVENTSTRUCT(source, &copy));
    EXPECT_EQ(S_OK, HResultTrap::LastHResult);
    EXPECT_TRUE(recorder.texts.empty());
    {
        FailureScope failure(1); // the attribute array
        EXPECT_EQ(E_OUTOFMEMORY, CopyONEVENTSTRUCT(source, &copy));
    }
    EXPECT_EQ(E_OUTOFMEMORY, HResultTrap::LastHResult);
    ASSERT_EQ(1u, recorder.texts.size());
    // The box text names the source file in which the failure was trapped.
    EXPECT_NE(std::string::npos, recorder.texts[0].find("OPCEventUtils.cpp")) << recorder.texts[0];
    ClearONEVENTSTRUCT(&copy);
    ClearONEVENTSTRUCT(&source);
}

TEST(OPCEventUtils, ClearOPCCONDITIONSTATEFreesEveryMember)
{
    CTaskAllocationCounter& counter = CTaskAllocationCounter::Instance();
    const long before = counter.Outstanding();
    OPCCONDITIONSTATE state;
    InitOPCCONDITIONSTATE(&state);
    state.wState = OPC_CONDITION_ENABLED;
    state.szActiveSubCondition = TaskText(L"HighHigh");
    state.szASCDefinition = TaskText(L"Flow > 10");
    state.szASCDescription = TaskText(L"Very high flow");
    state.szAcknowledgerID = TaskText(L"operator");
    state.szComment = TaskText(L"seen");
    state.dwNumSCs = 2;
    state.pszSCNames = TaskArray<LPWSTR>(2);
    state.pszSCDefinitions = TaskArray<LPWSTR>(2);
    state.pszSCDescriptions = TaskArray<LPWSTR>(2);
    state.pdwSCSeverities = TaskArray<DWORD>(2);
    for (DWORD i = 0; i < 2; ++i)
    {
        state.pszSCNames[i] = TaskText(L"name");
        state.pszSCDefinitions[i] = TaskText(L"definition");
        state.pszSCDescriptions[i] = TaskText(L"description");
    }
    state.dwNumEventAttrs = 1;
    state.pEventAttributes = TaskArray<VARIANT>(1);
    VariantInit(state.pEventAttributes);
    PutArrayValue(state.pEventAttributes);
    state.pErrors = TaskArray<HRESULT>(1);
    // ResetOPCCONDITIONSTATE frees every text and array, including severities and errors, and
    // zeroes the whole structure.
    ResetOPCCONDITIONSTATE(&state);
    EXPECT_TRUE(AllBytesZero(state));
    EXPECT_EQ(before, counter.Outstanding());

    // Counts without arrays are skipped.
    state.dwNumSCs = 4;
    state.dwNumEventAttrs = 4;
    EXPECT_NO_THROW(ClearOPCCONDITIONSTATE(&state));
    EXPECT_THROW(ClearOPCCONDITIONSTATE(nullptr), CInvalidArgException);
}

TEST(OPCEventUtils, ServerStatusCopyFreeAndCompare)
{
    CTaskAllocationCounter& counter = CTaskAllocationCounter::Instance();
    const long before = counter.Outstanding();
    OPCEVENTSERVERSTATUS source;
    InitOPCEVENTSERVERSTATUS(&source);
    source.ftStartTime = {1, 2};
    source.ftCurrentTime = {3, 4};
    source.ftLastUpdateTime = {5, 6};
    source.dwServerState = OPCAE_STATUS_RUNNING;
    source.wMajorVersion = 1;
    source.wMinorVersion = 10;
    source.wBuildNumber = 77;
    source.wReserved = 3;
    // Characters outside any ANSI code page survive the copy.
    source.szVendorInfo = TaskText(L"Zantrel \x20AC\x4E2D\x0416");

    // The target lives in task memory because FreeOPCEVENTSERVERSTATUS at the end releases the
    // structure itself.
    auto* copy = static_cast<OPCEVENTSERVERSTATUS*>(CoTaskMemAlloc(sizeof(OPCEVENTSERVERSTATUS)));
    InitOPCEVENTSERVERSTATUS(copy);
    ASSERT_EQ(S_OK, CopyOPCEVENTSERVERSTATUS(source, copy));
    EXPECT_STREQ(L"Zantrel \x20AC\x4E2D\x0416", copy->szVendorInfo);
    EXPECT_NE(source.szVendorInfo, copy->szVendorInfo);
    EXPECT_EQ(3, copy->wReserved);
    // The copy equals its source, and the vendor text is a separate allocation.
    EXPECT_TRUE(IsEqualOPCEVENTSERVERSTATUS(source, *copy));
    EXPECT_EQ(S_OK, CopyOPCEVENTSERVERSTATUS(*copy, copy)); // onto itself
    EXPECT_STREQ(L"Zantrel \x20AC\x4E2D\x0416", copy->szVendorInfo);

    copy->wReserved = 9; // not compared
    EXPECT_TRUE(IsEqualOPCEVENTSERVERSTATUS(source, *copy));
    // The case of the vendor text counts in the comparison.
    copy->szVendorInfo[0] = L'z';
    EXPECT_FALSE(IsEqualOPCEVENTSERVERSTATUS(source, *copy));
    copy->szVendorInfo[0] = L'Z';
    copy->ftLastUpdateTime.dwHighDateTime = 7;
    // Timestamps take part in the comparison.
    EXPECT_FALSE(IsEqualOPCEVENTSERVERSTATUS(source, *copy));
    copy->ftLastUpdateTime.dwHighDateTime = 6;
    copy->wBuildNumber = 78;
    // The build number takes part in the comparison.
    EXPECT_FALSE(IsEqualOPCEVENTSERVERSTATUS(source, *copy));

    // A NULL vendor text copies as NULL and equals an empty one.
    ClearOPCEVENTSERVERSTATUS(&source);
    EXPECT_EQ(nullptr, source.szVendorInfo);
    ASSERT_EQ(S_OK, CopyOPCEVENTSERVERSTATUS(source, copy));
    EXPECT_EQ(nullptr, copy->szVendorInfo);
    source.szVendorInfo = TaskText(L"");
    EXPECT_TRUE(IsEqualOPCEVENTSERVERSTATUS(source, *copy));
    ClearOPCEVENTSERVERSTATUS(&source);
    ASSERT_EQ(S_OK, CopyOPCEVENTSERVERSTATUS(source, copy));
    // A text placed on the copy is freed together with the structure by FreeOPCEVENTSERVERSTATUS.
    copy->szVendorInfo = TaskText(L"vendor");
    FreeOPCEVENTSERVERSTATUS(copy);
    EXPECT_EQ(before, counter.Outstanding());
    EXPECT_THROW(FreeOPCEVENTSERVERSTATUS(nullptr), CInvalidArgException);
}

TEST(OPCEventUtils, SeverityTypeAndMaskChecks)
{
    struct Clamp
    {
        DWORD in;
        bool allowZero;
        DWORD out;
    };
    // ClampSeverity moves the value into 1 to 1000, or 0 to 1000 with allowZero, and returns true:
    // 5000 becomes 1000, and 0 becomes 1 without the flag.
    for (const Clamp& c : {Clamp{0, false, 1}, Clamp{0, true, 0}, Clamp{5000, false, 1000}, Clamp{999, false, 999},
                           Clamp{1000, true, 1000}, Clamp{1, false, 1}})
    {
        DWORD severity = c.in;
        EXPECT_TRUE(ClampSeverity(severity, c.allowZero)) << c.in;
        EXPECT_EQ(c.out, severity) << c.in;
    }
    EXPECT_FALSE(IsValidSeverity(0, false));
    EXPECT_TRUE(IsValidSeverity(0, true));
    EXPECT_TRUE(IsValidSeverity(1000, false));
    EXPECT_FALSE(IsValidSeverity(1001, true));

    // Only the single types 1, 2 and 4 are valid; combinations such as 3 are not.
    for (DWORD type = 0; type < 9; ++type)
        EXPECT_EQ(type == 1 || type == 2 || type == 4, IsValidEventType(type)) << type;
    struct Normal
    {
        DWORD in;
        DWORD out;
    };
    // Normalising keeps the lowest set bit among 1, 2 and 4: 6 gives 2, 7 gives 1, and 0x0C gives
    // 4 because bit 8 is not among them.
    for (const Normal& n : {Normal{3, 1}, Normal{6, 2}, Normal{7, 1}, Normal{4, 4}, Normal{0x0C, 4}})
    {
        DWORD type = n.in;
        EXPECT_TRUE(NormaliseEventType(type)) << n.in;
        EXPECT_EQ(n.out, type) << n.in;
    }
    // Values with none of those three bits throw.
    for (DWORD bad : {0u, 8u, 0x10u})
    {
        DWORD type = bad;
        EXPECT_THROW(NormaliseEventType(type), CInvalidArgException) << bad;
    }

    // Mask 7 is valid; 0 needs the flag; 8 and 9 fail because they carry a bit outside the three.
    EXPECT_TRUE(IsValidFilterMask(7, false));
    EXPECT_FALSE(IsValidFilterMask(8, true));
    EXPECT_FALSE(IsValidFilterMask(0, false));
    EXPECT_TRUE(IsValidFilterMask(0, true));
    EXPECT_FALSE(IsValidFilterMask(9, false));

    WORD mask = 0xABCD;
    // Only the low byte is kept: 0xABCD becomes 0x00CD.
    MaskChangeBits(mask);
    EXPECT_EQ(0x00CD, mask);
    WORD state = 0xFFFF;
    // Only the three state bits are kept: 0xFFFF becomes 0x0007.
    MaskStateBits(state);
    EXPECT_EQ(0x0007, state);
}
