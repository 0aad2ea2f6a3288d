// Runs registry scripts: registers what a script describes, or removes it again.
//
//     HKCR                                   roots: HKCR, HKLM, HKCU, HKU (or full names)
//     {
//         NoRemove CLSID                     kept on removal (its listed content goes)
//         {
//             ForceRemove '{...}' = s 'Text' deleted whole before it is written
//             {
//                 LocalServer32 = s '%MODULE%'
//                 val AppID = s '{...}'     a named value; types s, e (REG_SZ,
//                 val Count = d '3'          REG_EXPAND_SZ), d (REG_DWORD, decimal
//             }                              or 0x hex), b (REG_BINARY, hex digits)
//         }
//         Delete 'Old'                       deleted on registration
//     }
//
// Names are bare words or quoted with single quotes ('' is a quote). %NAME% is
// replaced by the replacement added under NAME (%% is a percent sign); an unknown
// name is a syntax error. On removal a key that is neither NoRemove nor ForceRemove
// goes when it has no sub-keys left; keys already missing are no failure. A script
// with a syntax error changes nothing.
#pragma once

#include <windows.h>

#include <map>
#include <string>

class CRegistrar
{
public:
    // Broken script text or an unknown replacement.
    static constexpr HRESULT SyntaxError = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

    void AddReplacement(LPCSTR key, LPCSTR item);
    void ClearReplacements() noexcept { m_replacements.clear(); }

    HRESULT StringRegister(LPCSTR script) noexcept;
    HRESULT StringUnregister(LPCSTR script) noexcept;
    // The script is the resource of type "REGISTRY" (narrow text, or UTF-16 with a
    // byte-order mark) of the module.
    HRESULT ResourceRegister(HMODULE module, LPCSTR resource, LPCSTR type = "REGISTRY") noexcept;
    HRESULT ResourceUnregister(HMODULE module, LPCSTR resource, LPCSTR type = "REGISTRY") noexcept;

private:
    HRESULT Run(const std::string& script, bool doRegister) noexcept;
    HRESULT RunResource(HMODULE module, LPCSTR resource, LPCSTR type, bool doRegister) noexcept;

    std::map<std::string, std::string> m_replacements; // keys upper-case
};
