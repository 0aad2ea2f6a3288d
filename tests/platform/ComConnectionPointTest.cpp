/*
 * Tests the connection point that CTestObject offers for IPropertyNotifySink, and the
 * CComDynamicUnkArray that holds sinks. SetUp finds the point through the object's container.
 * ConnectedCookies reads the current connections through EnumConnections and can call OnChanged on
 * every sink, so tests check both the cookie set and the sinks' call counts. The cases cover
 * lookup and identity, cookie numbering and reuse, refused arguments, release of sinks with the
 * object, snapshot enumerators and calls from several threads.
 */
#include "ComTestObjects.h"

#include "platform/ComDynamicUnkArray.h"

#include <olectl.h>

#include <thread>
#include <vector>

namespace {

class ComConnectionPointTest : public ComTest
{
protected:
    void SetUp() override
    {
        ComTest::SetUp();
        object = MakeObject<CTestObject>();
        ASSERT_HRESULT_SUCCEEDED(object->QueryInterface(IID_IConnectionPointContainer,
                                                        reinterpret_cast<void**>(&container)));
        ASSERT_HRESULT_SUCCEEDED(container->FindConnectionPoint(IID_IPropertyNotifySink, &point));
    }

    CComPtr<IUnknown> NewSink(CComObject<CTestSink>** raw = nullptr) { return MakeObject<CTestSink>(raw); }

    // The cookies EnumConnections reports, and a call on each sink.
    std::vector<DWORD> ConnectedCookies(DISPID notify = 0)
    {
        CComPtr<IEnumConnections> connections;
        EXPECT_HRESULT_SUCCEEDED(point->EnumConnections(&connections));
        std::vector<DWORD> cookies;
        CONNECTDATA data{};
        // Each fetched CONNECTDATA carries a reference to its sink, which Attach takes over so it
        // is released at the end of the iteration. A notify of 0 only collects cookies.
        while (connections && connections->Next(1, &data, nullptr) == S_OK) {
            CComPtr<IUnknown> sink;
            sink.Attach(data.pUnk);
            cookies.push_back(data.dwCookie);
            CComPtr<IPropertyNotifySink> notifySink;
            if (notify && SUCCEEDED(sink.QueryInterface(IID_IPropertyNotifySink, &notifySink)))
                notifySink->OnChanged(notify);
        }
        return cookies;
    }

    CComPtr<IUnknown> object;
    CComPtr<IConnectionPointContainer> container;
    CComPtr<IConnectionPoint> point;
};

TEST_F(ComConnectionPointTest, ContainerFindsOnlyItsPoint)
{
    IID iid{};
    ASSERT_HRESULT_SUCCEEDED(point->GetConnectionInterface(&iid));
    EXPECT_TRUE(IsEqualIID(iid, IID_IPropertyNotifySink));
    CComPtr<IConnectionPoint> other;
    EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, &other), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(other.Get(), nullptr);
    EXPECT_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, nullptr), E_POINTER);
    CComPtr<IConnectionPointContainer> back;
    ASSERT_HRESULT_SUCCEEDED(point->GetConnectionPointContainer(&back));
    EXPECT_EQ(back.Get(), container.Get());

    CComPtr<IEnumConnectionPoints> points;
    ASSERT_HRESULT_SUCCEEDED(container->EnumConnectionPoints(&points));
    IConnectionPoint* listed[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(points->Next(2, listed, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    CComPtr<IConnectionPoint> first;
    first.Attach(listed[0]);
    EXPECT_EQ(first.Get(), point.Get());
}

TEST_F(ComConnectionPointTest, PointHasItsOwnIdentityAndKeepsTheObject)
{
    CComPtr<IUnknown> pointIdentity;
    ASSERT_HRESULT_SUCCEEDED(point->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pointIdentity)));
    // The point answers IUnknown with itself, not with the object.
    EXPECT_EQ(pointIdentity.Get(), static_cast<IUnknown*>(point.Get()));
    CComPtr<IUnknown> nothing;
    EXPECT_EQ(point->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&nothing)), E_NOINTERFACE);
    LONG before = RefCount(object);
    pointIdentity.Release();
    EXPECT_EQ(RefCount(object), before - 1); // the point counts on the object
}

TEST_F(ComConnectionPointTest, AdviseUnadviseAndCookieReuse)
{
    CComObject<CTestSink>* rawA = nullptr;
    CComPtr<IUnknown> a = NewSink(&rawA), b = NewSink(), c = NewSink();
    DWORD ca = 0, cb = 0, cc = 0;
    ASSERT_EQ(point->Advise(a, &ca), S_OK);
    ASSERT_EQ(point->Advise(b, &cb), S_OK);
    // Cookies start at 1 and count up in order of Advise.
    EXPECT_EQ(ca, 1u);
    EXPECT_EQ(cb, 2u);
    EXPECT_EQ(RefCount(a), 2); // the point holds the sink
    // OnChanged(7) reaches each connected sink once, so sink a counts one call with ID 7.
    EXPECT_EQ(ConnectedCookies(7), (std::vector<DWORD>{1, 2}));
    EXPECT_EQ(rawA->calls, 1);
    EXPECT_EQ(rawA->lastId, 7);

    ASSERT_EQ(point->Unadvise(ca), S_OK);
    EXPECT_EQ(RefCount(a), 1);
    // A cookie already removed, 0, and one never handed out are all refused the same way.
    EXPECT_EQ(point->Unadvise(ca), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(99), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(point->Advise(c, &cc), S_OK);
    EXPECT_EQ(cc, 1u); // the freed slot is reused
    // c now holds cookie 1 and b still holds 2.
    EXPECT_EQ(ConnectedCookies(), (std::vector<DWORD>{1, 2}));
}

TEST_F(ComConnectionPointTest, AdviseRejectsBadSinksAndArguments)
{
    DWORD cookie = 5;
    CComPtr<IUnknown> wrong = MakeObject<CTestObject>(); // no IPropertyNotifySink
    // A sink without IPropertyNotifySink is refused. On every refusal the cookie is set to 0, not
    // left at 5.
    EXPECT_EQ(point->Advise(wrong, &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    cookie = 5;
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(point->Advise(NewSink(), nullptr), E_POINTER);
    EXPECT_EQ(point->EnumConnections(nullptr), E_POINTER);
    EXPECT_TRUE(ConnectedCookies().empty());
}

TEST_F(ComConnectionPointTest, SinksStillConnectedAreReleasedWithTheObject)
{
    CComPtr<IUnknown> sink = NewSink();
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
    // Dropping the point, container and object leaves the sink with only the test's own reference,
    // so the point gave its reference up.
    point.Release();
    container.Release();
    object.Release();
    EXPECT_EQ(RefCount(sink), 1);
}

TEST_F(ComConnectionPointTest, SnapshotIsNotChangedByLaterUnadvise)
{
    CComPtr<IUnknown> sink = NewSink();
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
    CComPtr<IEnumConnections> snapshot;
    ASSERT_HRESULT_SUCCEEDED(point->EnumConnections(&snapshot));
    ASSERT_EQ(point->Unadvise(cookie), S_OK);
    CONNECTDATA data{};
    // The enumerator taken before Unadvise still hands out the sink and its cookie.
    ASSERT_EQ(snapshot->Next(1, &data, nullptr), S_OK);
    CComPtr<IUnknown> held;
    held.Attach(data.pUnk);
    EXPECT_EQ(data.dwCookie, cookie);
}

TEST_F(ComConnectionPointTest, CallbacksFromManyThreadsReachTheSink)
{
    CComObject<CTestSink>* raw = nullptr;
    CComPtr<IUnknown> sink = NewSink(&raw);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
    std::vector<std::thread> threads;
    // Four threads each enumerate and notify 50 times, so the one sink must count 4 × 50 = 200
    // calls.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 50; ++i)
                ConnectedCookies(1);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(raw->calls, 200);
}

TEST(ComDynamicUnkArray, GrowsByDoublingUpToItsLimit)
{
    // With a limit of 8, the array starts with 4 slots and doubles once to 8. The ninth Add is
    // refused with cookie 0.
    CComDynamicUnkArray sinks(8);
    EXPECT_EQ(sinks.GetSize(), 0u);
    struct
    {
        DWORD cookie;
        size_t size;
    } const expected[] = {{1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 8}, {6, 8}, {7, 8}, {8, 8}, {0, 8}};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        CComPtr<IUnknown> sink = MakeObject<CTestSink>();
        // keep holds a second reference so the sink lives whatever Add does with sink.
        CComPtr<IUnknown> keep = sink;
        EXPECT_EQ(sinks.Add(sink), expected[i].cookie);
        EXPECT_EQ(sinks.GetSize(), expected[i].size);
        // An accepted sink leaves sink empty, so Add takes over the caller's reference.
        EXPECT_EQ(sink.Get() != nullptr, expected[i].cookie == 0); // a refused sink stays with the caller
    }
    // Cookie 3 can be removed only once. Cookies 0 and 9 never named a sink.
    EXPECT_TRUE(sinks.Remove(3));
    EXPECT_FALSE(sinks.Remove(3));
    EXPECT_FALSE(sinks.Remove(0));
    EXPECT_FALSE(sinks.Remove(9));
}

} // namespace
