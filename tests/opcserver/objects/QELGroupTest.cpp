// The group with a started component and running channels: its state, item management
// results, synchronous reads and writes through the real channels, and going out of
// service.
#include "opcserver/objects/QELGroup.h"

#include "opcserver/base/OPCErrorTexts.h"
#include "opcserver/base/OPCUtils.h"
#include "opcserver/objects/QELTransaction.h"
#include "tests/opcserver/objects/GroupTestSupport.h"

#include "foundation/sync/SynCriticalSectionLock.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <type_traits>

namespace
{
using Clock = std::chrono::steady_clock;

// Fixture whose helpers copy each COM output array into vectors and free it, so every table row
// checks plain values.
class QELGroup : public GroupFixture
{
protected:
    struct CReadResult
    {
        HRESULT hr = E_FAIL;
        std::vector<HRESULT> errors;
        std::vector<CComVariant> values;
        std::vector<WORD> qualities;
    };

    // The states and errors are read only on success. On failure the vectors stay empty and the
    // arrays are still freed; CoTaskMemFree accepts null.
    CReadResult Read(CQELGroup* group, OPCDATASOURCE source, std::vector<OPCHANDLE> handles)
    {
        CReadResult out;
        OPCITEMSTATE* states = nullptr;
        HRESULT* errors = nullptr;
        out.hr = group->Read(source, static_cast<DWORD>(handles.size()), handles.data(), &states, &errors);
        if (SUCCEEDED(out.hr))
        {
            for (size_t i = 0; i < handles.size(); ++i)
            {
                out.errors.push_back(errors[i]);
                // CComVariant makes its own copy, so the original in the array is cleared
                // afterwards to free what it holds.
                out.values.emplace_back(states[i].vDataValue);
                out.qualities.push_back(states[i].wQuality);
                VariantClear(&states[i].vDataValue);
            }
        }
        CoTaskMemFree(states);
        CoTaskMemFree(errors);
        return out;
    }
    // Every handle is given the same max age.
    CReadResult ReadMaxAge(std::vector<OPCHANDLE> handles, DWORD maxAge)
    {
        CReadResult out;
        std::vector<DWORD> maxAges(handles.size(), maxAge);
        VARIANT* values = nullptr;
        WORD* qualities = nullptr;
        FILETIME* times = nullptr;
        HRESULT* errors = nullptr;
        out.hr = m_group->ReadMaxAge(static_cast<DWORD>(handles.size()), handles.data(), maxAges.data(), &values,
                                     &qualities, &times, &errors);
        if (SUCCEEDED(out.hr))
        {
            for (size_t i = 0; i < handles.size(); ++i)
            {
                out.errors.push_back(errors[i]);
                out.values.emplace_back(values[i]);
                out.qualities.push_back(qualities[i]);
                VariantClear(&values[i]);
            }
        }
        CoTaskMemFree(values);
        CoTaskMemFree(qualities);
        CoTaskMemFree(times);
        CoTaskMemFree(errors);
        return out;
    }
    std::pair<HRESULT, std::vector<HRESULT>> Write(std::vector<OPCHANDLE> handles, std::vector<CComVariant> values)
    {
        HRESULT* errors = nullptr;
        const HRESULT hr = m_group->Write(static_cast<DWORD>(handles.size()), handles.data(), values.data(), &errors);
        std::vector<HRESULT> result;
        // Errors are copied only if the call allocated them; a refused call may leave them null.
        if (errors != nullptr)
            result.assign(errors, errors + handles.size());
        CoTaskMemFree(errors);
        return {hr, result};
    }
    // Fits every item-management call that takes a count and handles and returns per-handle
    // errors, so one table can drive them all.
    template <class Call>
    std::pair<HRESULT, std::vector<HRESULT>> PerHandle(std::vector<OPCHANDLE> handles, Call call)
    {
        HRESULT* errors = nullptr;
        const HRESULT hr = call(static_cast<DWORD>(handles.size()), handles.data(), &errors);
        std::vector<HRESULT> result;
        if (errors != nullptr)
            result.assign(errors, errors + handles.size());
        CoTaskMemFree(errors);
        return {hr, result};
    }
    static int ItemMapCount()
    {
        // The item handle map is shared, so its count is read under its lock.
        CSynCriticalSectionLock lock(&GetItemHandleMap().GetLock());
        return static_cast<int>(GetItemHandleMap().GetCount());
    }
};

TEST_F(QELGroup, AnswersOnlyItsBuiltInterfaces)
{
    struct Case
    {
        const IID* iid;
        HRESULT expected;
    };
    // IIDs the group must answer and three it must refuse.
    const Case cases[] = {{&IID_IUnknown, S_OK},           {&IID_IOPCItemMgt, S_OK},      {&IID_IOPCGroupStateMgt, S_OK},
                          {&IID_IOPCGroupStateMgt2, S_OK}, {&IID_IOPCSyncIO, S_OK},       {&IID_IOPCSyncIO2, S_OK},
                          {&IID_IOPCAsyncIO2, S_OK},       {&IID_IOPCAsyncIO3, S_OK},     {&IID_IOPCDataCallback, S_OK},
                          {&IID_IConnectionPointContainer, S_OK}, {&IID_IOPCItemDeadbandMgt, S_OK},
                          {&IID_IDataObject, E_NOINTERFACE}, {&IID_IOPCAsyncIO, E_NOINTERFACE},
                          {&IID_IOPCPublicGroupStateMgt, E_NOINTERFACE}};
    for (const Case& c : cases)
    {
        IUnknown* out = nullptr;
        EXPECT_EQ(c.expected, m_group->QueryInterface(*c.iid, reinterpret_cast<void**>(&out)));
        // Only an interface that came back is released.
        if (out != nullptr)
            out->Release();
    }
}

TEST_F(QELGroup, SetStateRevisesRatesAndRefusesBadDeadbands)
{
    struct Case
    {
        DWORD requested;
        DWORD revised;
        HRESULT expected;
    };
    // Rates of 0 and 3 come back as 50 and 5 with OPC_S_UNSUPPORTEDRATE; 1000 and 0xFFFFFFFF are
    // kept as asked. The last case leaves the rate at 0xFFFFFFFF.
    for (const Case& c : {Case{0, 50, OPC_S_UNSUPPORTEDRATE}, Case{3, 5, OPC_S_UNSUPPORTEDRATE}, Case{1000, 1000, S_OK},
                          Case{0xFFFFFFFF, 0xFFFFFFFF, S_OK}})
    {
        DWORD requested = c.requested;
        DWORD revised = 0;
        EXPECT_EQ(c.expected, m_group->SetState(&requested, &revised, nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(c.revised, revised);
    }
    // A bad deadband refuses the whole call: the group stays active and the rate stays 0xFFFFFFFF,
    // though a rate of 20 and inactive were asked for in the same call.
    for (float deadband : {100.5f, -0.1f, std::nanf("")})
    {
        DWORD requested = 20;
        BOOL active = FALSE;
        DWORD revised = 0;
        EXPECT_EQ(E_INVALIDARG,
                  m_group->SetState(&requested, &revised, &active, nullptr, &deadband, nullptr, nullptr));
        EXPECT_TRUE(m_group->IsActive()) << "nothing changed";
        EXPECT_EQ(0xFFFFFFFFu, m_group->GetUpdateRate());
    }
    BOOL active = FALSE;
    DWORD revised = 0;
    // With no rate given, the revised rate comes back as the current one; the group now goes
    // inactive and loses its effective period.
    EXPECT_EQ(S_OK, m_group->SetState(nullptr, &revised, &active, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0xFFFFFFFFu, revised) << "the current rate comes back";
    EXPECT_EQ(NoEffectivePeriod, m_group->GetEffectivePeriod());
    // A null revised-rate output is refused.
    EXPECT_EQ(E_INVALIDARG, m_group->SetState(nullptr, nullptr, &active, nullptr, nullptr, nullptr, nullptr));

    struct KeepAlive
    {
        DWORD requested;
        DWORD revised;
        HRESULT expected;
    };
    // 0 keeps keep-alives off, 40 is raised to 100 with OPC_S_UNSUPPORTEDRATE, and 1000 is kept.
    for (const KeepAlive& c : {KeepAlive{0, 0, S_OK}, KeepAlive{40, 100, OPC_S_UNSUPPORTEDRATE},
                               KeepAlive{1000, 1000, S_OK}})
    {
        // Preset to 1 so the test sees the output overwritten.
        DWORD keepAlive = 1;
        EXPECT_EQ(c.expected, m_group->SetKeepAlive(c.requested, &keepAlive));
        EXPECT_EQ(c.revised, keepAlive);
        EXPECT_EQ(S_OK, m_group->GetKeepAlive(&keepAlive));
        EXPECT_EQ(c.revised, keepAlive);
    }
}

TEST_F(QELGroup, GetStateAndSetName)
{
    DWORD rate = 0, lcid = 0;
    BOOL active = FALSE;
    LPWSTR name = nullptr;
    LONG bias = 0;
    FLOAT deadband = 0;
    OPCHANDLE client = 0, server = 0;
    // A null server-handle output refuses the whole call, and no name string is handed out.
    EXPECT_EQ(E_INVALIDARG, m_group->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &client, nullptr));
    EXPECT_EQ(nullptr, name);
    ASSERT_EQ(S_OK, m_group->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &client, &server));
    EXPECT_EQ(std::wstring(L"Group0"), name);
    EXPECT_EQ(m_group->GetServerHandle(), server);
    EXPECT_EQ(1000u, rate);
    EXPECT_TRUE(active);
    // The name string belongs to the caller and is freed here.
    CoTaskMemFree(name);

    // The server reports this name as taken by another group.
    m_server.m_takenNames = {"Other"};
    EXPECT_EQ(OPC_E_DUPLICATENAME, m_group->SetName(L"Other"));
    EXPECT_EQ(E_INVALIDARG, m_group->SetName(L""));
    EXPECT_EQ(E_INVALIDARG, m_group->SetName(static_cast<LPCWSTR>(nullptr)));
    EXPECT_EQ(S_OK, m_group->SetName(L"Group0")) << "its own name";
    // Lowercase "other" is accepted although "Other" is taken.
    EXPECT_EQ(S_OK, m_group->SetName(L"other"));
}

TEST_F(QELGroup, AddAndValidateItemResults)
{
    // I4 with VT_EMPTY is accepted, Nowhere is unknown, Area is not a valid item, NotAddable is
    // refused by its leaf, I4 as VT_I8 has a bad type and I4 as VT_BSTR is accepted.
    // UnknownChannel passes validation but fails to add.
    std::vector<std::wstring> ids = {L"I4", L"Nowhere", L"Area", L"NotAddable", L"I4", L"I4", L"UnknownChannel"};
    std::vector<VARTYPE> types = {VT_EMPTY, VT_EMPTY, VT_EMPTY, VT_EMPTY, VT_I8, VT_BSTR, VT_EMPTY};
    std::vector<OPCITEMDEF> definitions(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
    {
        definitions[i] = OPCITEMDEF{};
        definitions[i].szItemID = const_cast<LPWSTR>(ids[i].c_str());
        definitions[i].bActive = TRUE;
        definitions[i].vtRequestedDataType = types[i];
    }
    struct Case
    {
        bool add;
        std::vector<HRESULT> errors;
    };
    const Case cases[] = {
        {false,
         {S_OK, OPC_E_UNKNOWNITEMID, OPC_E_INVALIDITEMID, QELErrorLeafNotAddable, OPC_E_BADTYPE, S_OK, S_OK}},
        {true,
         {S_OK, OPC_E_UNKNOWNITEMID, OPC_E_INVALIDITEMID, QELErrorLeafNotAddable, OPC_E_BADTYPE, S_OK, E_FAIL}},
    };
    const int itemsBefore = ItemMapCount();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.add ? "AddItems" : "ValidateItems");
        OPCITEMRESULT* results = nullptr;
        HRESULT* errors = nullptr;
        const DWORD count = static_cast<DWORD>(definitions.size());
        // The same definitions go through both calls, so the only difference in the results is
        // between validating and adding.
        const HRESULT hr = c.add ? m_group->AddItems(count, definitions.data(), &results, &errors)
                                 : m_group->ValidateItems(count, definitions.data(), FALSE, &results, &errors);
        EXPECT_EQ(S_FALSE, hr);
        ASSERT_NE(nullptr, errors);
        for (DWORD i = 0; i < count; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(c.errors[i], errors[i]);
            const OPCITEMRESULT& r = results[i];
            if (FAILED(errors[i]))
            {
                EXPECT_EQ(0u, r.hServer);
                EXPECT_EQ(VT_EMPTY, r.vtCanonicalDataType);
                EXPECT_EQ(0u, r.dwAccessRights);
            }
            else
            {
                // Only a real add hands out a server handle.
                EXPECT_EQ(c.add, r.hServer != 0);
                EXPECT_EQ(VT_I4, r.vtCanonicalDataType) << "whatever type was asked";
                EXPECT_EQ(3u, r.dwAccessRights);
            }
            EXPECT_EQ(0u, r.dwBlobSize);
        }
        CoTaskMemFree(results);
        CoTaskMemFree(errors);
        // Indexes 0 and 5 succeed, so an add puts exactly two entries in the map and a validation
        // puts none.
        EXPECT_EQ(itemsBefore + (c.add ? 2 : 0), ItemMapCount()) << "a refused item leaves no map entry";
        EXPECT_EQ(c.add ? 2 : 0, m_group->GetItemCount());
    }
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    // A count of 0 is refused before any output is allocated.
    EXPECT_EQ(E_INVALIDARG, m_group->AddItems(0, definitions.data(), &results, &errors));
    EXPECT_EQ(nullptr, errors);
}

TEST_F(QELGroup, PerHandleMethodsTable)
{
    CComObject<CQELGroup>* other = AddGroup();
    const OPCHANDLE foreign = AddItems(other, {L"I4"})[0];
    const std::vector<OPCHANDLE> mine = AddItems(m_group, {L"I4", L"Text"});
    HRESULT* errors = nullptr;
    OPCHANDLE gone[] = {mine[1]};
    ASSERT_EQ(S_OK, m_group->RemoveItems(1, gone, &errors));
    CoTaskMemFree(errors);
    // Besides one live item of this group: handle 0, an item already removed, and another group's
    // item; all three must be refused.
    const std::vector<OPCHANDLE> handles = {mine[0], 0, mine[1], foreign};
    const std::vector<HRESULT> expected = {S_OK, OPC_E_INVALIDHANDLE, OPC_E_INVALIDHANDLE, OPC_E_INVALIDHANDLE};

    std::vector<OPCHANDLE> clients = {7, 8, 9, 10};
    std::vector<VARTYPE> types = {VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR};
    using Call = std::function<HRESULT(DWORD, OPCHANDLE*, HRESULT**)>;
    const std::pair<const char*, Call> calls[] = {
        {"SetActiveState", [&](DWORD n, OPCHANDLE* h, HRESULT** e) { return m_group->SetActiveState(n, h, TRUE, e); }},
        {"SetClientHandles",
         [&](DWORD n, OPCHANDLE* h, HRESULT** e) { return m_group->SetClientHandles(n, h, clients.data(), e); }},
        {"SetDatatypes", [&](DWORD n, OPCHANDLE* h, HRESULT** e) { return m_group->SetDatatypes(n, h, types.data(), e); }},
        {"RemoveItems", [&](DWORD n, OPCHANDLE* h, HRESULT** e) { return m_group->RemoveItems(n, h, e); }},
    };
    // Rows run in order: SetDatatypes makes mine[0] BSTR before the RemoveItems row reads it, and
    // RemoveItems, last, removes it.
    for (const auto& [name, call] : calls)
    {
        SCOPED_TRACE(name);
        if (std::string(name) == "RemoveItems")
        {
            // Before the item goes: the type took, a cache read gives text.
            const CReadResult read = Read(m_group, OPC_DS_CACHE, {mine[0]});
            EXPECT_EQ(VT_BSTR, read.values[0].vt);
            EXPECT_EQ(std::wstring(L"42"), read.values[0].bstrVal);
        }
        const auto [hr, results] = PerHandle(handles, call);
        EXPECT_EQ(S_FALSE, hr);
        EXPECT_EQ(expected, results);
        std::vector<OPCHANDLE> none = {mine[0]};
        // Every call refuses a count of 0.
        EXPECT_EQ(E_INVALIDARG, call(0, none.data(), &errors));
    }
    // The RemoveItems row removed mine[0], so this group is empty.
    EXPECT_EQ(0, m_group->GetItemCount());
    EXPECT_EQ(1, other->GetItemCount()) << "another group's item stays";
}

TEST_F(QELGroup, SetDatatypesRefusesWhatTheLeafCannotServe)
{
    OPCHANDLE handle[] = {AddItem(L"I4", TRUE, VT_BSTR)};
    for (const auto& [type, expected] : {std::pair<VARTYPE, HRESULT>{VT_I8, OPC_E_BADTYPE}, {VT_EMPTY, S_OK}})
    {
        VARTYPE types[] = {type};
        HRESULT* errors = nullptr;
        // The call's own result is not checked, only the item's error.
        m_group->SetDatatypes(1, handle, types, &errors);
        EXPECT_EQ(expected, errors[0]);
        CoTaskMemFree(errors);
    }
    const CReadResult read = Read(m_group, OPC_DS_CACHE, {handle[0]});
    // After VT_EMPTY the item gives the leaf's canonical type, VT_I4, instead of the BSTR asked at
    // add.
    EXPECT_EQ(VT_I4, read.values[0].vt) << "VT_EMPTY goes back to the canonical type";
}

TEST_F(QELGroup, ReadTable)
{
    const OPCHANDLE active = AddItem(L"I4");
    const OPCHANDLE inactive = AddItem(L"I4", FALSE);
    const OPCHANDLE counter = AddItem(L"Counter", FALSE); // not scanned
    const OPCHANDLE writeOnly = AddItem(L"WriteOnly");
    const OPCHANDLE quality18 = AddItem(L"Quality18");
    CComObject<CQELGroup>* idle = AddGroup(false);
    const OPCHANDLE inIdleGroup = AddItems(idle, {L"I4"})[0];

    struct Case
    {
        const char* name;
        CQELGroup* group;
        OPCDATASOURCE source;
        OPCHANDLE handle;
        HRESULT error;
        VARTYPE type;
        LONG value;
        WORD quality;
    };
    // Cache reads of an inactive item or an item in an inactive group give no value with quality
    // 0x1C, while device reads reach the leaf: Counter counts 1, then 2. Write-only fails in both
    // sources, and a bad device quality gives no value.
    const Case cases[] = {
        {"cache, active", m_group, OPC_DS_CACHE, active, S_OK, VT_I4, TreeValue, 0xC0},
        {"cache, inactive item", m_group, OPC_DS_CACHE, inactive, S_OK, VT_EMPTY, 0, 0x1C},
        {"cache, inactive group", idle, OPC_DS_CACHE, inIdleGroup, S_OK, VT_EMPTY, 0, 0x1C},
        {"device, counting leaf", m_group, OPC_DS_DEVICE, counter, S_OK, VT_I4, 1, 0xC0},
        {"device, again", m_group, OPC_DS_DEVICE, counter, S_OK, VT_I4, 2, 0xC0},
        {"device, write-only", m_group, OPC_DS_DEVICE, writeOnly, OPC_E_BADRIGHTS, VT_EMPTY, 0, 0},
        {"cache, write-only", m_group, OPC_DS_CACHE, writeOnly, OPC_E_BADRIGHTS, VT_EMPTY, 0, 0},
        {"device, inactive group", idle, OPC_DS_DEVICE, inIdleGroup, S_OK, VT_I4, TreeValue, 0xC0},
        {"device, bad quality", m_group, OPC_DS_DEVICE, quality18, S_OK, VT_EMPTY, 0, 0x18},
        {"unknown handle", m_group, OPC_DS_CACHE, 0x12345, OPC_E_INVALIDHANDLE, VT_EMPTY, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CReadResult read = Read(c.group, c.source, {c.handle});
        // One failed item makes the whole read S_FALSE.
        EXPECT_EQ(SUCCEEDED(c.error) ? S_OK : S_FALSE, read.hr);
        ASSERT_EQ(1u, read.errors.size());
        EXPECT_EQ(c.error, read.errors[0]);
        EXPECT_EQ(c.type, read.values[0].vt);
        if (c.type == VT_I4)
        {
            EXPECT_EQ(c.value, read.values[0].lVal);
        }
        EXPECT_EQ(c.quality, read.qualities[0]);
    }
    LONGLONG tick = 0;
    CVTQ cache;
    HRESULT result = E_FAIL;
    // Two device reads happened, but the counter's cache still holds 0.
    m_component->m_counter->GetCache(tick, cache, result);
    EXPECT_EQ(0, cache.GetValue().lVal) << "client device reads leave the leaf's cache";
    OPCHANDLE handles[] = {active};
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    // 3 is not a data source, and the refusal allocates no states.
    EXPECT_EQ(E_INVALIDARG, m_group->Read(static_cast<OPCDATASOURCE>(3), 1, handles, &states, &errors));
    EXPECT_EQ(nullptr, states);

    // Unlike Read, ReadMaxAge returns the value along with quality 0x18.
    const CReadResult maxAge = ReadMaxAge({quality18}, 0);
    EXPECT_EQ(S_OK, maxAge.hr);
    EXPECT_EQ(VT_I4, maxAge.values[0].vt) << "ReadMaxAge keeps a bad quality's value";
    EXPECT_EQ(0x18, maxAge.qualities[0]);
    const LONG before = m_component->m_counter->m_reads;
    // Counter is inactive and never scanned, so even the largest max age finds no cached value and
    // reads the device.
    for (DWORD age : {0u, 0xFFFFFFFFu})
        EXPECT_EQ(S_OK, ReadMaxAge({counter}, age).hr);
    EXPECT_EQ(before + 2, m_component->m_counter->m_reads.load()) << "no value taken up yet: both read the device";
}

TEST_F(QELGroup, WriteTable)
{
    // Inactive: a scan of the leaf that read its cache just before a write would store that
    // older value after it, and the checks of the written quality and time stamp would race it.
    const OPCHANDLE i4 = AddItem(L"I4", FALSE);
    const OPCHANDLE readOnly = AddItem(L"ReadOnly");
    struct Case
    {
        const char* name;
        OPCHANDLE handle;
        CComVariant value;
        HRESULT error;
    };
    const Case cases[] = {
        {"I4 7", i4, CComVariant(7L), S_OK},
        {"read-only", readOnly, CComVariant(7L), OPC_E_BADRIGHTS},
        {"text to I4", i4, CComVariant(L"abc"), OPC_E_BADTYPE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto [hr, errors] = Write({c.handle}, {c.value});
        EXPECT_EQ(SUCCEEDED(c.error) ? S_OK : S_FALSE, hr);
        EXPECT_EQ(std::vector<HRESULT>{c.error}, errors);
    }
    // The device read confirms that the one successful write reached the leaf.
    const CReadResult read = Read(m_group, OPC_DS_DEVICE, {i4});
    EXPECT_EQ(7, read.values[0].lVal);
    EXPECT_EQ(0xC0, read.qualities[0]);

    // Quality 0x40 is always specified; the time stamp only in the second pass.
    for (BOOL withTime : {FALSE, TRUE})
    {
        OPCITEMVQT vqt{};
        vqt.vDataValue.vt = VT_I4;
        vqt.vDataValue.lVal = 8;
        vqt.bQualitySpecified = TRUE;
        vqt.wQuality = 0x40;
        vqt.bTimeStampSpecified = withTime;
        vqt.ftTimeStamp = FILETIME{12345, 1};
        OPCHANDLE handles[] = {i4};
        HRESULT* errors = nullptr;
        EXPECT_EQ(S_OK, m_group->WriteVQT(1, handles, &vqt, &errors));
        CoTaskMemFree(errors);
        LONGLONG tick = 0;
        CVTQ cache;
        HRESULT result = E_FAIL;
        m_component->m_i4->GetCache(tick, cache, result);
        EXPECT_EQ(0x40, cache.GetQuality());
        // The low part 12345 marks the written time stamp; it is in the cache only when one was
        // specified.
        EXPECT_EQ(withTime != FALSE, cache.GetTimeStamp().dwLowDateTime == 12345u);
    }
}

TEST_F(QELGroup, AValueThatCannotBeCopiedFailsItsItemAlone)
{
    const OPCHANDLE handles[] = {AddItem(L"I4"), AddItem(L"I4")};
    VARIANT values[2];
    // Only item 0 fails, with E_OUTOFMEMORY; item 1 is still written.
    values[0].vt = 0x7FFF; // no VARTYPE: VariantCopy refuses it
    values[1].vt = VT_I4;
    values[1].lVal = 9;
    HRESULT* errors = nullptr;
    EXPECT_EQ(S_FALSE, m_group->Write(2, const_cast<OPCHANDLE*>(handles), values, &errors));
    ASSERT_NE(nullptr, errors);
    EXPECT_EQ(E_OUTOFMEMORY, errors[0]);
    EXPECT_EQ(S_OK, errors[1]);
    CoTaskMemFree(errors);
    // Both handles are on the I4 leaf, so reading through handles[0] shows the 9 written through
    // the other item.
    EXPECT_EQ(9, Read(m_group, OPC_DS_DEVICE, {handles[0]}).values[0].lVal);
}

TEST_F(QELGroup, ASyncTransactionThatTimesOutIsCancelledAndTheNextCallIsFine)
{
    // Sync transactions give up after 200 ms.
    m_group->SetSyncTransactionTimeout(200);
    std::vector<OPCHANDLE> handles = {AddItem(L"I4"), AddItem(L"Slow", FALSE)};
    const auto start = Clock::now();
    const CReadResult read = Read(m_group, OPC_DS_DEVICE, handles);
    // The read is bounded by the timeout, not by the slow leaf: the test expects well under a
    // second.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0);
    EXPECT_EQ(S_FALSE, read.hr);
    EXPECT_EQ(S_OK, read.errors[0]);
    EXPECT_EQ(TreeValue, read.values[0].lVal);
    // The slow item fails alone with the timeout code and no value; the fast item keeps its value.
    EXPECT_EQ(QELErrorTransactionTimeout, read.errors[1]);
    EXPECT_EQ(VT_EMPTY, read.values[1].vt);
    EXPECT_EQ(0, read.qualities[1]);
    const auto [hr, errors] = Write(handles, {CComVariant(1L), CComVariant(2L)});
    EXPECT_EQ(S_FALSE, hr);
    // Writes time out on the slow item in the same way.
    EXPECT_EQ(QELErrorTransactionTimeout, errors[1]);
    m_component->m_slow->Open();
    // After m_slow->Open(), the same read succeeds on both items.
    const CReadResult next = Read(m_group, OPC_DS_DEVICE, handles);
    EXPECT_EQ(S_OK, next.hr);
    {
        CSynCriticalSectionLock lock(&GetTransactionHandleMap().GetLock());
        // The timed-out transactions were taken out of the map as well.
        EXPECT_EQ(0, GetTransactionHandleMap().GetCount()) << "no transaction stays in the map";
    }
}

TEST_F(QELGroup, RemoveTakesTheGroupOutOfServiceAndDropsItsPendingTransactions)
{
    const OPCHANDLE handle = AddItem(L"I4");
    // A pending asynchronous transaction, as the asynchronous calls will leave one.
    auto* pending = new CQELTransaction(m_group);
    OPCHANDLE handles[] = {handle};
    pending->Prepare(TransactionRead, 0, 1, handles, nullptr, nullptr, nullptr);
    const DWORD transactionHandle = GetTransactionHandleMap().AddObject(pending);
    const int items = ItemMapCount();
    m_group->Remove();
    // Remove takes the group's one item out of the shared item map.
    EXPECT_EQ(items - 1, ItemMapCount());
    CQELTransaction* found = nullptr;
    // The pending transaction can no longer be found by its handle.
    EXPECT_FALSE(GetTransactionHandleMap().LockObject(transactionHandle, found));
    EXPECT_FALSE(m_group->IsActive());
    // With its only item gone, the leaf has no scan period.
    EXPECT_EQ(NoUpdatePeriod, m_component->m_i4->GetScanPeriod());
    DWORD rate = 0;
    BOOL active = FALSE;
    LPWSTR name = nullptr;
    LONG bias = 0;
    FLOAT deadband = 0;
    DWORD lcid = 0;
    OPCHANDLE client = 0, server = 0;
    EXPECT_EQ(E_FAIL, m_group->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &client, &server));
    DWORD keepAlive = 0;
    // GetKeepAlive still answers after removal, while state queries, item calls and renaming fail.
    EXPECT_EQ(S_OK, m_group->GetKeepAlive(&keepAlive));
    HRESULT* errors = nullptr;
    EXPECT_EQ(E_FAIL, m_group->RemoveItems(1, handles, &errors));
    EXPECT_EQ(E_FAIL, m_group->SetName(L"x"));
}
}

namespace
{
TEST_F(QELGroup, ItemEnumeratorListsLiveItemsOnly)
{
    // Preset to a non-null address so the test sees the null written on S_FALSE.
    IUnknown* out = reinterpret_cast<IUnknown*>(1);
    // A group without items gives S_FALSE and no enumerator.
    EXPECT_EQ(S_FALSE, m_group->CreateEnumerator(IID_IEnumOPCItemAttributes, &out));
    EXPECT_EQ(nullptr, out);
    const std::vector<OPCHANDLE> handles = AddItems(m_group, {L"Analog", L"Text", L"I4"});
    // Only the item-attributes enumerator is offered.
    EXPECT_EQ(E_INVALIDARG, m_group->CreateEnumerator(IID_IEnumString, &out));
    CComPtr<IEnumOPCItemAttributes> items;
    ASSERT_EQ(S_OK, m_group->CreateEnumerator(IID_IEnumOPCItemAttributes, reinterpret_cast<IUnknown**>(&items)));
    OPCITEMATTRIBUTES* attributes = nullptr;
    ULONG count = 7;
    // Asking for 0 items succeeds with a count of 0.
    EXPECT_EQ(S_OK, items->Next(0, &attributes, &count));
    EXPECT_EQ(0u, count);
    CoTaskMemFree(attributes);

    // Removed after the enumerator was made: passed over, never touched.
    HRESULT* errors = nullptr;
    OPCHANDLE removed[] = {handles[1]};
    ASSERT_EQ(S_OK, m_group->RemoveItems(1, removed, &errors));
    CoTaskMemFree(errors);
    // The enumerator was made over three items; the removed one is passed over, so asking for 3
    // yields 2 and S_FALSE.
    EXPECT_EQ(S_FALSE, items->Next(3, &attributes, &count));
    ASSERT_EQ(2u, count);
    for (ULONG i = 0; i < count; ++i)
    {
        OPCITEMATTRIBUTES& a = attributes[i];
        // The order is not assumed, so each entry is told apart by its item ID.
        if (std::wstring(a.szItemID) == L"Analog")
        {
            EXPECT_EQ(OPC_ANALOG, a.dwEUType);
            // The analog item's EU info is an array of doubles.
            EXPECT_EQ(VT_ARRAY | VT_R8, a.vEUInfo.vt);
            EXPECT_EQ(handles[0], a.hServer);
        }
        else
        {
            EXPECT_EQ(std::wstring(L"I4"), a.szItemID);
            EXPECT_EQ(OPC_ANALOG, a.dwEUType) << "a numeric leaf is analog";
        }
        EXPECT_EQ(std::wstring(L""), a.szAccessPath);
        // Each entry owns strings and a VARIANT, freed before the array itself.
        ClearOPCITEMATTRIBUTES(&a);
    }
    CoTaskMemFree(attributes);

    // The group goes out of service under a living enumerator.
    ASSERT_EQ(S_OK, items->Reset());
    m_group->Remove();
    // Once the group is removed, the reset enumerator has nothing left to skip or return.
    EXPECT_EQ(S_FALSE, items->Skip(1));
    EXPECT_EQ(S_FALSE, items->Next(1, &attributes, &count));
    EXPECT_EQ(0u, count);
    CoTaskMemFree(attributes);
}

TEST_F(QELGroup, ItemEnumeratorAnswersAHugeCountWithTheItemsLeft)
{
    AddItems(m_group, {L"I4", L"Text"});
    CComPtr<IEnumOPCItemAttributes> items;
    ASSERT_EQ(S_OK, m_group->CreateEnumerator(IID_IEnumOPCItemAttributes, reinterpret_cast<IUnknown**>(&items)));
    // Asked for the largest count after each step: 2 items, then 1, then none left.
    for (const ULONG skipped : {0u, 1u, 2u})
    {
        SCOPED_TRACE(skipped);
        ASSERT_EQ(S_OK, items->Reset());
        ASSERT_EQ(S_OK, items->Skip(skipped));
        OPCITEMATTRIBUTES* attributes = nullptr;
        ULONG count = 7;
        EXPECT_EQ(S_FALSE, items->Next(0xFFFFFFFF, &attributes, &count));
        EXPECT_EQ(2u - skipped, count);
        // Each returned entry is freed; with none left the loop does nothing.
        for (ULONG i = 0; i < count; ++i)
            ClearOPCITEMATTRIBUTES(&attributes[i]);
        CoTaskMemFree(attributes);
    }
}
}

namespace
{
TEST_F(QELGroup, NullArgumentsAreRefusedAndOutputsCleared)
{
    OPCHANDLE handles[] = {AddItem(L"I4")};
    // Every output a call is given is NULL after the refusal; the others stay as they were.
    enum Output : unsigned
    {
        States = 1,
        Errors = 2,
        Values = 4,
        Qualities = 8,
        Times = 16,
        Results = 32,
    };
    OPCITEMSTATE* states = nullptr;
    HRESULT* errors = nullptr;
    VARIANT* values = nullptr;
    WORD* qualities = nullptr;
    FILETIME* times = nullptr;
    OPCITEMRESULT* results = nullptr;
    DWORD maxAge[] = {0};
    VARIANT value{};
    OPCITEMDEF definition{};
    struct Row
    {
        const char* what;
        std::function<HRESULT()> call;
        unsigned given;
    };
    // Each row breaks one input or output. given lists the outputs the call receives; each must
    // come back null, and every output not passed must keep the marker.
    const Row rows[] = {
        {"Read no handles", [&] { return m_group->Read(OPC_DS_CACHE, 1, nullptr, &states, &errors); }, States | Errors},
        {"Read no states", [&] { return m_group->Read(OPC_DS_CACHE, 1, handles, nullptr, &errors); }, Errors},
        {"Read no errors", [&] { return m_group->Read(OPC_DS_DEVICE, 1, handles, &states, nullptr); }, States},
        {"Write no values", [&] { return m_group->Write(1, handles, nullptr, &errors); }, Errors},
        {"Write count 0", [&] { return m_group->Write(0, handles, &value, &errors); }, Errors},
        {"WriteVQT no VQTs", [&] { return m_group->WriteVQT(1, handles, nullptr, &errors); }, Errors},
        {"ReadMaxAge no max ages",
         [&] { return m_group->ReadMaxAge(1, handles, nullptr, &values, &qualities, &times, &errors); },
         Values | Qualities | Times | Errors},
        {"ReadMaxAge no qualities",
         [&] { return m_group->ReadMaxAge(1, handles, maxAge, &values, nullptr, &times, &errors); },
         Values | Times | Errors},
        {"AddItems no definitions", [&] { return m_group->AddItems(1, nullptr, &results, &errors); }, Results | Errors},
        {"ValidateItems no errors", [&] { return m_group->ValidateItems(1, &definition, FALSE, &results, nullptr); },
         Results},
        {"SetClientHandles no clients", [&] { return m_group->SetClientHandles(1, handles, nullptr, &errors); },
         Errors},
        {"SetDatatypes no types", [&] { return m_group->SetDatatypes(1, handles, nullptr, &errors); }, Errors},
        {"CreateEnumerator no out", [&] { return m_group->CreateEnumerator(IID_IEnumOPCItemAttributes, nullptr); }, 0},
        {"GetKeepAlive no out", [&] { return m_group->GetKeepAlive(nullptr); }, 0},
        {"SetKeepAlive no out", [&] { return m_group->SetKeepAlive(100, nullptr); }, 0},
    };
    // An address no output ever takes.
    auto untouched = [](auto*& output) { output = reinterpret_cast<std::remove_reference_t<decltype(output)>>(8); };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        untouched(states);
        untouched(errors);
        untouched(values);
        untouched(qualities);
        untouched(times);
        untouched(results);
        // Each row is refused with E_INVALIDARG.
        EXPECT_EQ(E_INVALIDARG, row.call());
        auto expect = [&](const char* name, Output output, const void* actual) {
            // An output the row passed must come back null; any other output must still hold 8.
            EXPECT_EQ((row.given & output) != 0 ? nullptr : reinterpret_cast<const void*>(8), actual) << name;
        };
        expect("states", States, states);
        expect("errors", Errors, errors);
        expect("values", Values, values);
        expect("qualities", Qualities, qualities);
        expect("times", Times, times);
        expect("results", Results, results);
    }
    // No refused call added or removed the one item.
    EXPECT_EQ(1, m_group->GetItemCount()) << "nothing changed";
}
}
