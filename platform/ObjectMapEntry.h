// The object map: the creatable classes of a COM server, one entry each, ended by an
// entry with a NULL class ID. Written with the macros at the end:
//     BEGIN_OBJECT_MAP(ObjectMap)
//         OBJECT_ENTRY(CLSID_MyServer, CMyServer)
//     END_OBJECT_MAP()
#pragma once

#include "platform/ComPtr.h"

#include <objbase.h>
#include <comcat.h>

// Creates an object (outer must be NULL) and queries it for iid.
using ComCreatorFunction = HRESULT (*)(IUnknown* outer, REFIID iid, void** ppv);

enum CategoryMapEntryType
{
    CategoryMapEnd = 0,
    CategoryImplemented = 1,
    CategoryRequired = 2
};

// A component category a class implements or requires; the list ends with CategoryMapEnd.
struct CategoryMapEntry
{
    int type;
    const CATID* catid;
};

struct ObjectMapEntry
{
    const CLSID* pclsid;
    // Runs the class's registry script; TRUE registers, FALSE unregisters.
    HRESULT (*pfnUpdateRegistry)(BOOL bRegister);
    // Makes the class object (the class factory) around the instance creator.
    HRESULT (*pfnGetClassObject)(ComCreatorFunction instanceCreator, REFIID iid, void** ppv);
    ComCreatorFunction pfnCreateInstance;
    CComPtr<IUnknown> pCF;  // class object cached by CComModule::GetClassObject
    DWORD dwRegister;       // cookie of CoRegisterClassObject, 0 when not registered
    LPCSTR (*pfnGetObjectDescription)();
    const CategoryMapEntry* (*pfnGetCategoryMap)();
    void (*pfnObjectMain)(bool starting);
};

#define BEGIN_OBJECT_MAP(name) static ObjectMapEntry name[] = {
#define OBJECT_ENTRY(clsid, className)                                                  \
    {&clsid, &className::UpdateRegistry, &className::CreateClassObject,                 \
     &className::CreateObject, {}, 0, &className::GetObjectDescription,                 \
     &className::GetCategoryMap, &className::ObjectMain},
#define END_OBJECT_MAP() {nullptr, nullptr, nullptr, nullptr, {}, 0, nullptr, nullptr, nullptr}};

// In the class body: the categories the class registers under its class ID.
#define BEGIN_CATEGORY_MAP(className)                                                   \
    static const CategoryMapEntry* GetCategoryMap()                                     \
    {                                                                                   \
        static const CategoryMapEntry map[] = {
#define IMPLEMENTED_CATEGORY(catid) {CategoryImplemented, &catid},
#define REQUIRED_CATEGORY(catid) {CategoryRequired, &catid},
#define END_CATEGORY_MAP()                                                              \
        {CategoryMapEnd, nullptr}};                                                     \
        return map;                                                                     \
    }
