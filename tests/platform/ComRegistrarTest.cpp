/*
 * Tests CRegistrar on scripts that add and remove registry keys and values, and compares the
 * result with a text dump from Export. The fixture deletes the test key under HKCU before and
 * after each test. MakeRegistrar gives each registrar the module's common replacements plus EXTRA.
 * The tests cover ForceRemove, NoRemove, Delete, value types, quoting, replacement names, broken
 * scripts that must write nothing, and the HKCR and HKLM roots.
 */
#include "platform/ComModule.h"
#include "platform/Registrar.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>

#include <string>
#include <vector>

namespace {

// Every HKCU script here works under this key, which the fixture clears.
const char* const TestKey = "Software\\MBusLayerTest";

// The registry below HKCU\<path> as text: one line per key (relative path), then one
// per value "  name=type:data", keys and values sorted by the registry's enumeration.
std::string Export(HKEY parent, const std::string& path, const std::string& shownAs = "")
{
    HKEY key = nullptr;
    // A missing key gives the empty string, so "" in a check means the key is absent.
    if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "";
    // The starting key shows as "."; each key below it shows its path relative to it.
    std::string text = (shownAs.empty() ? "." : shownAs) + "\n";
    std::vector<std::string> lines;
    // Any enumeration failure, including reaching the end of the values, stops the loop.
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameLength = sizeof name;
        BYTE data[1024];
        DWORD dataLength = sizeof data;
        DWORD type = 0;
        if (RegEnumValueA(key, i, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS)
            break;
        // The default value has an empty name and shows as @.
        std::string value = "  " + std::string(*name ? name : "@") + "=";
        if (type == REG_SZ)
            value += "sz:" + std::string(reinterpret_cast<char*>(data));
        else if (type == REG_DWORD)
            value += "dword:" + std::to_string(*reinterpret_cast<DWORD*>(data));
        else
            value += "type" + std::to_string(type);
        lines.push_back(value);
    }
    // Sorting makes the dump independent of enumeration order.
    std::sort(lines.begin(), lines.end());
    for (const auto& line : lines)
        text += line + "\n";
    std::vector<std::string> children;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameLength = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        children.push_back(name);
    }
    // The key is closed before the recursion, so no handle stays open while the children are
    // dumped.
    RegCloseKey(key);
    std::sort(children.begin(), children.end());
    for (const auto& child : children)
        text += Export(parent, path + "\\" + child, (shownAs.empty() ? "" : shownAs + "\\") + child);
    return text;
}

void SetString(const std::string& path, const char* name, const char* value)
{
    HKEY key = nullptr;
    // Creates any missing keys along the path; ASSERT returns from this function on failure.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size counts the terminating null, as REG_SZ data needs.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(strlen(value) + 1));
    RegCloseKey(key);
}

// A module installed under a path with a blank.
class CModuleWithBlank : public CComModule
{
public:
    // A fixed path with a blank, so %MODULE% has to come out quoted.
    std::string GetModuleFileName() const override { return "C:\\Program Files\\MBus\\MBus.exe"; }
};

// On register, ForceRemove deletes Server.1 with everything it holds before writing it again,
// Delete Stale removes Stale, and NoRemove keys are only entered. '' stands for one quote and %%
// for one percent sign. %MODULE% gives the module path quoted because of its blank, %MODULE_RAW%
// gives it unquoted, and %Extra% matches the replacement added as EXTRA. On unregister Shared
// survives while the foreign subkey below it remains.
const char* const Script = R"(
HKCU
{
    NoRemove Software
    {
        NoRemove MBusLayerTest
        {
            ForceRemove 'Server.1' = s 'Layer Test Server'
            {
                LocalServer32 = s '%MODULE%'
                val Raw = s '%MODULE_RAW%'
                val Count = d '3'
                val Mask = d '0x10'
                val Quote = s 'it''s 100%%'
                val Extra = s '%Extra%'
            }
            Shared
            {
                val Mine = s 'x'
            }
            Delete Stale
        }
    }
}
)";

class ComRegistrarTest : public testing::Test
{
protected:
    // Deleting the whole tree before and after each test gives every test an empty start and
    // leaves nothing behind.
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, TestKey); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, TestKey); }

    CRegistrar MakeRegistrar()
    {
        CRegistrar registrar;
        // Adds the module's replacements, here MODULE and MODULE_RAW built from the path with a
        // blank.
        module.AddCommonReplacements(registrar);
        registrar.AddReplacement("EXTRA", "more");
        return registrar;
    }

    CModuleWithBlank module;
};

TEST_F(ComRegistrarTest, RegisterAndUnregisterRoundTrip)
{
    const std::string test = TestKey;
    // Prepared keys: Old in Server.1 must vanish through ForceRemove, Foreign must survive as a
    // key the script did not write, and Stale must go through Delete.
    SetString(test + "\\Server.1", "Old", "gone after ForceRemove");
    SetString(test + "\\Shared\\Foreign", "Theirs", "kept");
    SetString(test + "\\Stale", "Old", "deleted");

    ASSERT_HRESULT_SUCCEEDED(MakeRegistrar().StringRegister(Script));
    EXPECT_EQ(Export(HKEY_CURRENT_USER, TestKey),
              ".\n"
              "Server.1\n"
              "  @=sz:Layer Test Server\n"
              "  Count=dword:3\n"
              "  Extra=sz:more\n"
              "  Mask=dword:16\n"
              "  Quote=sz:it's 100%\n"
              "  Raw=sz:C:\\Program Files\\MBus\\MBus.exe\n"
              "Server.1\\LocalServer32\n"
              "  @=sz:\"C:\\Program Files\\MBus\\MBus.exe\"\n"
              "Shared\n"
              "  Mine=sz:x\n"
              "Shared\\Foreign\n"
              "  Theirs=sz:kept\n");

    ASSERT_HRESULT_SUCCEEDED(MakeRegistrar().StringUnregister(Script));
    // Server.1 and the values the script wrote are gone; NoRemove kept the test key, and Shared
    // remains for its foreign subkey.
    EXPECT_EQ(Export(HKEY_CURRENT_USER, TestKey),
              ".\n"
              "Shared\n"
              "Shared\\Foreign\n"
              "  Theirs=sz:kept\n");
    // Removing what is gone already is no failure.
    EXPECT_HRESULT_SUCCEEDED(MakeRegistrar().StringUnregister(Script));
}

TEST_F(ComRegistrarTest, PathWithoutBlankIsNotQuoted)
{
    CComModule plain;
    CRegistrar registrar;
    plain.AddCommonReplacements(registrar);
    ASSERT_HRESULT_SUCCEEDED(registrar.StringRegister(
        "HKCU { NoRemove Software { MBusLayerTest { val Path = s '%MODULE%' val Raw = s '%MODULE_RAW%' } } }"));
    std::string expected = plain.GetModuleFileName();
    // The test relies on a path without a blank; with a blank the two values would differ.
    ASSERT_EQ(expected.find(' '), std::string::npos) << "the test program's path holds a blank";
    // Without a blank, both forms give the bare path.
    EXPECT_EQ(Export(HKEY_CURRENT_USER, TestKey), ".\n  Path=sz:" + expected + "\n  Raw=sz:" + expected + "\n");
    ASSERT_HRESULT_SUCCEEDED(registrar.StringUnregister(
        "HKCU { NoRemove Software { MBusLayerTest { val Path = s '%MODULE%' val Raw = s '%MODULE_RAW%' } } }"));
    // The test key has no NoRemove in this script, so unregistering deletes it and Export finds
    // nothing.
    EXPECT_EQ(Export(HKEY_CURRENT_USER, TestKey), "");
}

TEST_F(ComRegistrarTest, BrokenScriptsChangeNothing)
{
    // In order: an unknown replacement, a missing closing brace, an unknown root, an unknown value
    // type, a non-numeric DWORD, an unterminated string, and a value directly under a root.
    const char* const broken[] = {
        "HKCU { NoRemove Software { MBusLayerTest { val A = s '%Unknown%' } } }",
        "HKCU { NoRemove Software { MBusLayerTest { val A = s 'x' } }",
        "HKXX { MBusLayerTest }",
        "HKCU { NoRemove Software { MBusLayerTest { val A = q 'x' } } }",
        "HKCU { NoRemove Software { MBusLayerTest { val A = d 'twelve' } } }",
        "HKCU { NoRemove Software { MBusLayerTest { val A = s 'unterminated } } }",
        "HKCU { val A = s 'x' }",
    };
    for (const char* script : broken) {
        SCOPED_TRACE(script);
        CRegistrar registrar;
        EXPECT_EQ(registrar.StringRegister(script), CRegistrar::SyntaxError);
        // The test key is still absent after each failure, so nothing was written before the error
        // was found.
        EXPECT_EQ(Export(HKEY_CURRENT_USER, TestKey), "");
    }
}

TEST_F(ComRegistrarTest, ClassesAndMachineRoots)
{
    const char* const script =
        "HKCR { NoRemove CLSID { ForceRemove '{6A0F3C51-2B7D-4E19-9C3E-517A0D842F12}' = s 'Layer' } }\n"
        "HKLM { NoRemove SOFTWARE { MBusLayerTest { val Types = d 7 } } }";
    CRegistrar registrar;
    ASSERT_HRESULT_SUCCEEDED(registrar.StringRegister(script));
    EXPECT_EQ(Export(HKEY_CLASSES_ROOT, "CLSID\\{6A0F3C51-2B7D-4E19-9C3E-517A0D842F12}"), ".\n  @=sz:Layer\n");
    EXPECT_EQ(Export(HKEY_LOCAL_MACHINE, "SOFTWARE\\MBusLayerTest"), ".\n  Types=dword:7\n");
    ASSERT_HRESULT_SUCCEEDED(registrar.StringUnregister(script));
    // The ForceRemove key and the test key under SOFTWARE both disappear on unregister.
    EXPECT_EQ(Export(HKEY_CLASSES_ROOT, "CLSID\\{6A0F3C51-2B7D-4E19-9C3E-517A0D842F12}"), "");
    EXPECT_EQ(Export(HKEY_LOCAL_MACHINE, "SOFTWARE\\MBusLayerTest"), "");
    EXPECT_NE(Export(HKEY_CLASSES_ROOT, "CLSID").size(), 0u); // NoRemove kept it
}

} // namespace
