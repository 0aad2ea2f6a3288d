// The registration kinds of a set of COM classes as they stand in HKEY_CLASSES_ROOT, and
// switching them: a kind is switched off by renaming its key or value to the same name
// with a leading "_", and on again by renaming it back, so nothing of it is lost.
//   in-process server: HKCR\CLSID\{clsid}\InprocServer32 (or _InprocServer32)
//   local server:      HKCR\CLSID\{clsid}\LocalServer32 (or _LocalServer32)
//   service:           HKCR\AppID\<AppID> value "LocalService" (or "_LocalService")
// With an AppID text set, only the classes whose "AppID" value names it take part.
// Local server and service exclude each other: switching one on switches the other off
// and, unless the exclusive-switch guard is set, forgets that the other is present, so
// that Save leaves it as it stands.
#pragma once

#include "comhost/ComRegistrationParameters.h"
#include "foundation/mixins/Registrable.h"
#include "foundation/mixins/Set.h"
#include "platform/String.h"

#include <windows.h>

using CGuidSet = CSet<GUID, const GUID&>;

class CComRegistration : public CComRegistrationParameters, public virtual CRegistrable
{
public:
    static constexpr INT_PTR ClassSetBlockSize = 10;

    CComRegistration();

    const CString& GetAppID() const { return m_appId; }
    // The AppID text as in HKCR\AppID ("{...}"); NULL or empty lets every class take part.
    void SetAppID(LPCSTR appId);
    bool GetExclusiveSwitchGuard() const { return m_exclusiveSwitchGuard; }
    void SetExclusiveSwitchGuard(bool guard) { m_exclusiveSwitchGuard = guard; }
    const CGuidSet& GetClasses() const { return m_classes; }
    void AddClass(const CLSID& clsid) { m_classes.Add(clsid); }
    bool RemoveClass(const CLSID& clsid) { return m_classes.Remove(clsid); }

    // Whether the registry holds the kind at all, switched on or off.
    bool IsInprocServerPresent() const { return m_inprocServerPresent; }
    bool IsLocalServerPresent() const { return m_localServerPresent; }
    bool IsServicePresent() const { return m_servicePresent; }

    // Both work on HKEY_CLASSES_ROOT; the store only has to be given (NULL raises
    // CInvalidArgException).
    void Load(CAbstractRegistry* store) override;
    // Renames the keys and values of every present kind to follow its option.
    void Save(CAbstractRegistry* store) override;
    void Reset() override;

protected:
    void OnInprocServerChanged(DWORD oldValue) override;
    void OnLocalServerChanged(DWORD oldValue) override;
    void OnServiceChanged(DWORD oldValue) override;

private:
    // Whether the class's registration belongs to the AppID text.
    bool TakesPart(const CLSID& clsid) const;

    CString m_appId;
    bool m_exclusiveSwitchGuard = false;
    CGuidSet m_classes;
    bool m_inprocServerPresent = false;
    bool m_localServerPresent = false;
    bool m_servicePresent = false;
};
