/*
 * Tests CComObject creation and lifetime against the module's lock count. A new object holds one
 * lock from creation until its last Release, and failed construction or a refused lock leaves
 * nothing behind. QueryInterface follows the COM map, and a cached tear-off shares its owner's
 * count and state. The class factory tests show that the factory's cached reference and a
 * registered class object take no lock, while a caller's factory reference, LockServer and each
 * live object do. CTestObject's static counters record FinalConstruct and FinalRelease calls and
 * are reset before each test.
 */
#include "ComTestObjects.h"

#include "platform/ComClassFactory.h"
#include "platform/ComObjectCached.h"
#include "platform/ObjectMapEntry.h"

// The class id under which the object map exposes CTestObject to GetClassObject and
// CoCreateInstance.
const CLSID CLSID_LayerTestObject = {0x6a0f3c51, 0x2b7d, 0x4e19, {0x9c, 0x3e, 0x51, 0x7a, 0x0d, 0x84, 0x2f, 0x11}};

namespace {

// Maps CLSID_LayerTestObject to CTestObject. Init reads this map, and RegisterClassObjects stores
// each registration cookie in the entry's dwRegister.
BEGIN_OBJECT_MAP(TestObjectMap)
    OBJECT_ENTRY(CLSID_LayerTestObject, CTestObject)
END_OBJECT_MAP()

class ComObjectTest : public ComTest
{
protected:
    void SetUp() override
    {
        ComTest::SetUp();
        // These counters are statics shared by every test, so each test starts them from zero.
        CTestObject::failConstruction = 0;
        CTestObject::constructed = 0;
        CTestObject::released = 0;
    }
    CComModule module; // the objects of each test lock this one
};

TEST_F(ComObjectTest, NewObjectHasCountZeroAndLocksTheModuleForItsLifetime)
{
    CComObject<CTestObject>* raw = nullptr;
    ASSERT_HRESULT_SUCCEEDED(CComObject<CTestObject>::CreateInstance(&raw));
    // CreateInstance returns the object with no reference, yet the module lock is already taken.
    EXPECT_EQ(raw->m_dwRef, 0);
    EXPECT_EQ(module.GetLockCount(), 1);
    EXPECT_EQ(CTestObject::constructed, 1);
    // The count runs 0, 1, 2 and back; the drop to zero runs FinalRelease once and removes the
    // lock.
    EXPECT_EQ(raw->AddRef(), 1u);
    EXPECT_EQ(raw->AddRef(), 2u);
    EXPECT_EQ(raw->Release(), 1u);
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(CTestObject::released, 1);
    EXPECT_EQ(module.GetLockCount(), 0);
}

TEST_F(ComObjectTest, TryAddRefAddsOnlyWhileTheCountIsAboveZero)
{
    CComObject<CTestObject>* raw = nullptr;
    ASSERT_HRESULT_SUCCEEDED(CComObject<CTestObject>::CreateInstance(&raw));
    // At zero, as right after creation, the try fails and leaves the count alone.
    EXPECT_FALSE(raw->InternalTryAddRef()) << "count 0";
    EXPECT_EQ(raw->m_dwRef, 0);
    raw->AddRef();
    // Once the object is counted, the try succeeds and 1 becomes 2.
    EXPECT_TRUE(raw->InternalTryAddRef());
    EXPECT_EQ(raw->m_dwRef, 2);
    EXPECT_EQ(raw->Release(), 1u);
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(CTestObject::released, 1);
}

TEST_F(ComObjectTest, QueryInterfaceAnswersItsMapAndKeepsOneIdentity)
{
    CComPtr<IUnknown> object = MakeObject<CTestObject>();
    struct
    {
        const IID* iid;
        HRESULT expected;
    } const cases[] = {
        {&IID_IUnknown, S_OK},
        {&IID_IPersist, S_OK},
        {&IID_IEnumUnknown, S_OK},
        {&IID_IConnectionPointContainer, S_OK},
        {&IID_IEnumString, S_OK},
        {&IID_IConnectionPoint, E_NOINTERFACE},
        {&IID_IDispatch, E_NOINTERFACE},
        {&IID_IClassFactory, E_NOINTERFACE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        CComPtr<IUnknown> found;
        EXPECT_EQ(object->QueryInterface(*c.iid, reinterpret_cast<void**>(&found)), c.expected);
        // A reference comes back exactly when the query succeeds; a failed query leaves found
        // null.
        EXPECT_EQ(found != nullptr, c.expected == S_OK);
        if (found) {
            CComPtr<IUnknown> identity;
            ASSERT_HRESULT_SUCCEEDED(found->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
            // Asking any returned interface for IUnknown yields the same pointer, so the object
            // keeps one COM identity.
            EXPECT_EQ(identity.Get(), object.Get());
        }
    }
    // A null out pointer is refused before any lookup.
    EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // Every found and identity pointer was released, so no query left an extra reference.
    EXPECT_EQ(RefCount(object), 1);
}

TEST_F(ComObjectTest, IdentityIsTheFirstMapEntry)
{
    CComObject<CTestObject>* raw = nullptr;
    CComPtr<IUnknown> object = MakeObject<CTestObject>(&raw);
    // The IUnknown handed out is the IPersist base, which is the first COM map entry.
    EXPECT_EQ(object.Get(), static_cast<IUnknown*>(static_cast<IPersist*>(raw)));
}

TEST_F(ComObjectTest, FailedConstructionDestroysTheObjectAndReleasesItsLock)
{
    struct
    {
        int failure;
        HRESULT expected;
    } const cases[] = {{1, E_ACCESSDENIED}, {2, E_OUTOFMEMORY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        CTestObject::failConstruction = c.failure;
        CTestObject::released = 0;
        // A non-null start value shows that a failed creation writes nullptr back.
        CComObject<CTestObject>* raw = reinterpret_cast<CComObject<CTestObject>*>(1);
        // Failure 1 returns E_ACCESSDENIED from FinalConstruct; failure 2 throws std::bad_alloc,
        // which CreateInstance reports as E_OUTOFMEMORY.
        EXPECT_EQ(CComObject<CTestObject>::CreateInstance(&raw), c.expected);
        EXPECT_EQ(raw, nullptr);
        EXPECT_EQ(CTestObject::released, 1); // its release undoes what construction did
        EXPECT_EQ(module.GetLockCount(), 0);
    }
}

TEST_F(ComObjectTest, CachedTearOffSharesTheOwnersCountAndState)
{
    CComObject<CTestObject>* raw = nullptr;
    CComPtr<IUnknown> object = MakeObject<CTestObject>(&raw);
    CComPtr<IEnumString> strings;
    ASSERT_HRESULT_SUCCEEDED(object->QueryInterface(IID_IEnumString, reinterpret_cast<void**>(&strings)));
    EXPECT_EQ(RefCount(object), 2); // the tear-off's reference counts on the owner
    CComPtr<IEnumString> again;
    ASSERT_HRESULT_SUCCEEDED(strings->QueryInterface(IID_IEnumString, reinterpret_cast<void**>(&again)));
    EXPECT_EQ(again.Get(), strings.Get()); // made once, then kept
    CComPtr<IEnumUnknown> unknowns;
    // The tear-off's QueryInterface reaches the owner's map, so IEnumUnknown comes from the owner
    // itself.
    ASSERT_HRESULT_SUCCEEDED(strings->QueryInterface(IID_IEnumUnknown, reinterpret_cast<void**>(&unknowns)));
    strings->Skip(2);
    unknowns->Skip(3);
    // Both skips move the same field: 2 through the tear-off plus 3 through the owner gives 5.
    EXPECT_EQ(raw->position, 5);
    strings.Release();
    again.Release();
    unknowns.Release();
    // With all three released only object's reference remains, so the tear-off kept in m_tearOff
    // adds no count to its owner.
    EXPECT_EQ(RefCount(object), 1);
    object.Release();
    EXPECT_EQ(CTestObject::released, 1);
    EXPECT_EQ(module.GetLockCount(), 0);
}

TEST_F(ComObjectTest, ClassFactoryRegistrationReferenceDoesNotLockTheModule)
{
    // Init takes the object map and the instance handle of the test program.
    ASSERT_HRESULT_SUCCEEDED(module.Init(TestObjectMap, GetModuleHandleA(nullptr)));
    CComPtr<IClassFactory> factory;
    ASSERT_HRESULT_SUCCEEDED(module.GetClassObject(CLSID_LayerTestObject, IID_IClassFactory,
                                                   reinterpret_cast<void**>(&factory)));
    EXPECT_EQ(module.GetLockCount(), 1); // our reference locks, the module's cached one does not
    // A further reference on the factory adds no second lock.
    factory->AddRef();
    EXPECT_EQ(module.GetLockCount(), 1);
    factory->Release();

    // LockServer(TRUE) adds its own lock, taking the count from 1 to 2.
    ASSERT_HRESULT_SUCCEEDED(factory->LockServer(TRUE));
    EXPECT_EQ(module.GetLockCount(), 2);
    CComPtr<IPersist> object;
    ASSERT_HRESULT_SUCCEEDED(factory->CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&object)));
    // The live object adds the third lock.
    EXPECT_EQ(module.GetLockCount(), 3);
    CComPtr<IUnknown> outer(object.Get());
    CComPtr<IUnknown> aggregated;
    // A non-null outer unknown asks for aggregation, which this class refuses.
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&aggregated)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&aggregated)),
              E_NOINTERFACE);
    EXPECT_EQ(module.GetLockCount(), 3); // the failed query destroyed its object
    object.Release();
    // object and outer point to the same object; releasing both destroys it and the count goes
    // from 3 to 2.
    outer.Release();
    EXPECT_EQ(module.GetLockCount(), 2);
    ASSERT_HRESULT_SUCCEEDED(factory->LockServer(FALSE));
    factory.Release();
    // Undoing LockServer and dropping our reference leaves only the module's cached reference,
    // which holds no lock, so the count reaches 0.
    EXPECT_EQ(module.GetLockCount(), 0);
    module.Term();
}

TEST_F(ComObjectTest, RegisteredClassObjectLeavesTheLockCountAtZero)
{
    ASSERT_HRESULT_SUCCEEDED(module.Init(TestObjectMap, GetModuleHandleA(nullptr)));
    // Registers the factory with COM for this process; COM's reference to it locks nothing, so the
    // count stays 0.
    ASSERT_HRESULT_SUCCEEDED(module.RegisterClassObjects(CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE));
    // A non-zero cookie marks a live registration.
    EXPECT_NE(TestObjectMap[0].dwRegister, 0u);
    EXPECT_EQ(module.GetLockCount(), 0);

    CComPtr<IPersist> object;
    // CoCreateInstance goes through the registered factory, and only the object holds a lock while
    // it lives.
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_LayerTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist,
                                              reinterpret_cast<void**>(&object)));
    EXPECT_EQ(module.GetLockCount(), 1);
    object.Release();
    EXPECT_EQ(module.GetLockCount(), 0);

    ASSERT_HRESULT_SUCCEEDED(module.RevokeClassObjects());
    // Revoking clears the cookie; after that COM no longer finds the class and returns
    // REGDB_E_CLASSNOTREG, still without a lock.
    EXPECT_EQ(TestObjectMap[0].dwRegister, 0u);
    EXPECT_EQ(CoCreateInstance(CLSID_LayerTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(module.GetLockCount(), 0);
    module.Term();
}

// A module whose Lock refuses, as a server's does outside its run.
class CRefusingModule : public CComModule
{
public:
    LONG Lock() override
    {
        // Lock throws instead of returning a count.
        ThrowInvalidArgException();
    }
};

TEST_F(ComObjectTest, RefusedModuleLockFailsTheCreation)
{
    CRefusingModule refusing;
    CComObject<CTestObject>* raw = nullptr;
    // The exception thrown by the lock comes back as E_INVALIDARG, and no object is handed out.
    EXPECT_EQ(CComObject<CTestObject>::CreateInstance(&raw), E_INVALIDARG);
    EXPECT_EQ(raw, nullptr);
}

// A module whose Lock refuses while told to.
class CSometimesRefusingModule : public CComModule
{
public:
    LONG Lock() override
    {
        // While refuse is set the exception takes the place of the lock; otherwise the normal lock
        // is taken.
        if (refuse)
            ThrowInvalidArgException();
        return CComModule::Lock();
    }
    bool refuse = false;
};

TEST_F(ComObjectTest, CachedObjectUnlocksTheModuleOnlyWhenItLockedIt)
{
    CSometimesRefusingModule sometimes;
    CComObjectCached<CComClassFactory>* factory = nullptr;
    // The cached object starts with count 0 and no lock; only references above its cache's own one
    // lock the module.
    ASSERT_HRESULT_SUCCEEDED(CComObjectCached<CComClassFactory>::CreateInstance(&factory));
    EXPECT_EQ(factory->AddRef(), 1u) << "the cache's reference";
    EXPECT_EQ(sometimes.GetLockCount(), 0);

    sometimes.refuse = true;
    // The step from 1 to 2 tries to lock, and the refusal is absorbed: AddRef still counts to 2,
    // but no lock is held.
    EXPECT_EQ(factory->AddRef(), 2u);
    sometimes.refuse = false;
    EXPECT_EQ(sometimes.GetLockCount(), 0);
    EXPECT_EQ(factory->Release(), 1u);
    EXPECT_EQ(sometimes.GetLockCount(), 0) << "a refused lock is not undone";

    // With refuse cleared the same step locks, taking the count to 1, and the matching release
    // unlocks it back to 0.
    EXPECT_EQ(factory->AddRef(), 2u);
    EXPECT_EQ(sometimes.GetLockCount(), 1);
    EXPECT_EQ(factory->Release(), 1u);
    EXPECT_EQ(sometimes.GetLockCount(), 0);
    // The cache's reference goes last and takes the object to 0.
    EXPECT_EQ(factory->Release(), 0u);
}

} // namespace
