/*
 * Reads and switches the registration kinds of the listed classes directly in HKEY_CLASSES_ROOT.
 * Load clears the three present flags and options, then sets an option to 1 for each enabled key
 * or value it finds; the change hooks turn that into present flags and make local server and
 * service exclude each other. Save walks the same classes and, for each present kind, makes the
 * enabled or disabled name follow its option through FollowOption. Both methods filter classes
 * through TakesPart, so the AppID text should be set before either runs.
 */
#include "comhost/ComRegistration.h"

#include "foundation/settings/Registry.h"
#include "platform/InvalidArgException.h"

#include <objbase.h>

#include <iterator>
#include <memory>

namespace
{
constexpr char ClassesKeyName[] = "CLSID";
constexpr char AppIDKeyName[] = "AppID";
constexpr char AppIDValueName[] = "AppID";
constexpr char InprocServerKeyName[] = "InprocServer32";
constexpr char LocalServerKeyName[] = "LocalServer32";
constexpr char LocalServiceValueName[] = "LocalService";
// A switched-off key or value keeps its name behind this prefix.
constexpr char DisabledPrefix[] = "_";

CString DisabledName(LPCSTR enabledName)
{
    return CString(DisabledPrefix) + enabledName;
}

CString ClassKeyPath(const CLSID& clsid)
{
    // StringFromGUID2 writes the braced form, 38 characters and a terminator, so 40 always fits.
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, static_cast<int>(std::size(text)));
    return CString(ClassesKeyName) + "\\" + CString(text);
}

CString AppIDKeyPath(const CString& appId)
{
    return CString(AppIDKeyName) + "\\" + appId;
}

// The pair of an enabled name and its disabled copy follows the option: the wanted
// name stays (its twin goes) or the other one is renamed to it.
struct NamePairOperations
{
    bool (*exists)(CRegistry& key, LPCSTR name);
    bool (*remove)(CRegistry& key, LPCSTR name);
    bool (*move)(CRegistry& key, LPCSTR from, LPCSTR to);
};

// For subkeys, remove deletes the whole tree, so the twin goes with everything under it.
const NamePairOperations SubKeyPair = {
    [](CRegistry& key, LPCSTR name) { return key.OpenSubKey(name)->Exists(); },
    [](CRegistry& key, LPCSTR name) { return key.DeleteSubKeyTree(name); },
    [](CRegistry& key, LPCSTR from, LPCSTR to) { return key.MoveSubKey(from, to); },
};

const NamePairOperations ValuePair = {
    [](CRegistry& key, LPCSTR name) { return key.ValueExists(name); },
    [](CRegistry& key, LPCSTR name) { return key.DeleteValue(name); },
    [](CRegistry& key, LPCSTR from, LPCSTR to) { return key.MoveValue(from, to); },
};

// With option 1 and "InprocServer32": wanted is "InprocServer32" and other is "_InprocServer32".
// If the wanted name exists the leftover twin is deleted; otherwise the twin is renamed to the
// wanted name. Option 0 swaps the roles, so the enabled key moves to "_InprocServer32". The
// results of remove and move are ignored.
void FollowOption(CRegistry& key, LPCSTR enabledName, DWORD option, const NamePairOperations& pair)
{
    const CString disabledName = DisabledName(enabledName);
    const CString wanted = option != 0 ? CString(enabledName) : disabledName;
    const CString other = option != 0 ? disabledName : CString(enabledName);
    if (pair.exists(key, wanted))
        pair.remove(key, other);
    else
        pair.move(key, other, wanted);
}
}

CComRegistration::CComRegistration() : m_classes(ClassSetBlockSize)
{
}

void CComRegistration::SetAppID(LPCSTR appId)
{
    m_appId = appId;
}

void CComRegistration::Reset()
{
    CComRegistrationParameters::Reset();
}

void CComRegistration::OnInprocServerChanged(DWORD oldValue)
{
    (void)oldValue;
    // Only switching on marks the kind present. Switching off leaves the flag as it was, so a
    // present kind set to 0 is still renamed to its "_" name by Save.
    if (GetInprocServer() != 0)
        m_inprocServerPresent = true;
}

void CComRegistration::OnLocalServerChanged(DWORD oldValue)
{
    (void)oldValue;
    if (GetLocalServer() == 0)
        return;
    m_localServerPresent = true;
    // SetService(0) runs the service hook, which returns at once on 0. The two hooks therefore
    // cannot keep calling each other.
    SetService(0);
    if (!m_exclusiveSwitchGuard)
        m_servicePresent = false;
}

void CComRegistration::OnServiceChanged(DWORD oldValue)
{
    (void)oldValue;
    if (GetService() == 0)
        return;
    m_servicePresent = true;
    SetLocalServer(0);
    if (!m_exclusiveSwitchGuard)
        m_localServerPresent = false;
}

bool CComRegistration::TakesPart(const CLSID& clsid) const
{
    if (m_appId.IsEmpty())
        return true;
    CString classAppId;
    // A class without a readable "AppID" value is left out. The comparison uses upper-cased copies
    // so that the case of the GUID text does not matter.
    if (!CRegistry(HKEY_CLASSES_ROOT, ClassKeyPath(clsid)).ReadString(AppIDValueName, classAppId))
        return false;
    CString wanted = m_appId;
    return classAppId.MakeUpper() == wanted.MakeUpper();
}

void CComRegistration::Load(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    // Zeroing the options first means the hooks return early here. The flags stay false until a
    // found registration sets an option to 1.
    m_inprocServerPresent = false;
    m_localServerPresent = false;
    m_servicePresent = false;
    SetInprocServer(0);
    SetLocalServer(0);
    SetService(0);

    for (POSITION position = m_classes.GetStartPosition(); position != nullptr;)
    {
        const CLSID clsid = m_classes.GetNext(position);
        if (!TakesPart(clsid))
            continue;
        CRegistry classKey(HKEY_CLASSES_ROOT, ClassKeyPath(clsid));
        if (SubKeyPair.exists(classKey, InprocServerKeyName))
            SetInprocServer(1);
        if (SubKeyPair.exists(classKey, DisabledName(InprocServerKeyName)))
            m_inprocServerPresent = true;
        if (SubKeyPair.exists(classKey, LocalServerKeyName))
            SetLocalServer(1);
        if (SubKeyPair.exists(classKey, DisabledName(LocalServerKeyName)))
            m_localServerPresent = true;
    }

    if (m_appId.IsEmpty())
        return;
    CRegistry appIdKey(HKEY_CLASSES_ROOT, AppIDKeyPath(m_appId));
    CString serviceName;
    if (appIdKey.ReadString(LocalServiceValueName, serviceName))
        SetService(1);
    // If a class has LocalServer32 and the AppID has LocalService, SetService(1) switches
    // LocalServer off. Without the guard it also clears the local server's present flag, so Save
    // then switches only the service value.
    if (appIdKey.ReadString(DisabledName(LocalServiceValueName), serviceName))
        m_servicePresent = true;
}

void CComRegistration::Save(CAbstractRegistry* store)
{
    EnsureArgument(store != nullptr);
    for (POSITION position = m_classes.GetStartPosition(); position != nullptr;)
    {
        const CLSID clsid = m_classes.GetNext(position);
        if (!TakesPart(clsid))
            continue;
        CRegistry classKey(HKEY_CLASSES_ROOT, ClassKeyPath(clsid));
        // Only kinds that Load found, or that were switched on since, are renamed.
        if (m_inprocServerPresent)
            FollowOption(classKey, InprocServerKeyName, GetInprocServer(), SubKeyPair);
        if (m_localServerPresent)
            FollowOption(classKey, LocalServerKeyName, GetLocalServer(), SubKeyPair);
    }
    // Without an AppID text there is no service value to switch.
    if (m_servicePresent && !m_appId.IsEmpty())
    {
        CRegistry appIdKey(HKEY_CLASSES_ROOT, AppIDKeyPath(m_appId));
        FollowOption(appIdKey, LocalServiceValueName, GetService(), ValuePair);
    }
}
