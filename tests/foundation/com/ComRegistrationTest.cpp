/*
 * Tests registry-backed helpers against real keys under HKEY_CLASSES_ROOT: QueryAppIdLocalService
 * reads the LocalService value of an AppID key, and RegisterComponentCategories writes category
 * descriptions. Every key a test touches goes through CTestClassesKey, which deletes the key tree
 * both before and after, so leftovers from an earlier run do not change results.
 */
#include "foundation/com/ComRegistration.h"
#include "foundation/com/MultithreadedApartment.h"
#include "platform/OleException.h"
#include "platform/RegKey.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
constexpr const char* TestAppId = "{5B1C6A0E-3F27-4C1D-9E8A-7D40B2C91F36}";
// The same AppID as TestAppId, written as the path below HKEY_CLASSES_ROOT.
constexpr const char* TestAppIdKey = "AppID\\{5B1C6A0E-3F27-4C1D-9E8A-7D40B2C91F36}";

// The test's own key below HKEY_CLASSES_ROOT, removed again when the test ends.
class CTestClassesKey
{
public:
    explicit CTestClassesKey(const char* path) : m_path(path)
    {
        // Deleting on construction too clears what a run that ended early left behind.
        RegDeleteTreeA(HKEY_CLASSES_ROOT, m_path.c_str());
    }
    ~CTestClassesKey() { RegDeleteTreeA(HKEY_CLASSES_ROOT, m_path.c_str()); }

private:
    std::string m_path;
};

TEST(ComRegistrationTest, QueryAppIdLocalService)
{
    // In each case where the value exists, the call returns ERROR_SUCCESS, and only the data type
    // and whether the text fits decide TRUE. Text types give TRUE even when empty or zero bytes
    // long, while DWORD, binary and 301-byte text give FALSE.
    const std::string longText(300, 'x');
    struct Case
    {
        const char* name;
        bool writeValue;
        DWORD type;
        std::string data;
        DWORD size;  // bytes written; the data's length + 1 when ~0
        BOOL expected;
    } cases[] = {
        {"service name", true, REG_SZ, "MBus", ~0u, TRUE},
        {"expandable text", true, REG_EXPAND_SZ, "%MBus%", ~0u, TRUE},
        {"empty text", true, REG_SZ, "", ~0u, TRUE},
        {"no data at all", true, REG_SZ, "", 0, TRUE},
        {"number", true, REG_DWORD, std::string("\1\0\0\0", 4), 4, FALSE},
        {"binary", true, REG_BINARY, "MBus", 5, FALSE},
        {"longer than the buffer", true, REG_SZ, longText, ~0u, FALSE},
        {"no value", false, REG_NONE, "", 0, FALSE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CTestClassesKey cleanup(TestAppIdKey);
        CRegKey key;
        ASSERT_EQ(key.Create(HKEY_CLASSES_ROOT, TestAppIdKey, KEY_WRITE), ERROR_SUCCESS);
        if (c.writeValue)
        {
            // For "MBus" this writes 5 bytes including the terminator; "no data at all" writes 0
            // bytes.
            const DWORD size = c.size == ~0u ? static_cast<DWORD>(c.data.size() + 1) : c.size;
            ASSERT_EQ(RegSetValueExA(key, "LocalService", 0, c.type, reinterpret_cast<const BYTE*>(c.data.c_str()),
                                     size),
                      ERROR_SUCCESS);
        }
        key.Close();
        // 7 is neither TRUE nor FALSE, so each check proves the function wrote the result.
        BOOL isService = 7;
        EXPECT_EQ(QueryAppIdLocalService(TestAppId, &isService), ERROR_SUCCESS);
        EXPECT_EQ(isService, c.expected);
    }
    // The loop's last cleanup deleted the key, so the lookup fails and must leave the output as it
    // was.
    BOOL untouched = 7;
    EXPECT_EQ(QueryAppIdLocalService(TestAppId, &untouched), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(untouched, 7);
}

TEST(ComRegistrationTest, RegistersCategoryDescriptionsCutTo127Characters)
{
    CMultithreadedApartment apartment;
    const CATID first = {0x3e5c0a91, 0x7b42, 0x4f1e, {0x9d, 0x60, 0x2a, 0x81, 0xc4, 0x5f, 0x13, 0x77}};
    const CATID second = {0x3e5c0a92, 0x7b42, 0x4f1e, {0x9d, 0x60, 0x2a, 0x81, 0xc4, 0x5f, 0x13, 0x77}};
    CTestClassesKey firstKey("Component Categories\\{3E5C0A91-7B42-4F1E-9D60-2A81C45F1377}");
    CTestClassesKey secondKey("Component Categories\\{3E5C0A92-7B42-4F1E-9D60-2A81C45F1377}");
    const std::wstring longDescription(200, L'd');
    // The list ends at the entry whose CATID pointer is null.
    const ComponentCategoryEntry list[] = {
        {&first, 0x409, longDescription.c_str()},
        {&second, 0x407, L"Messwerte"},
        {nullptr, 0, nullptr},
    };
    ASSERT_EQ(RegisterComponentCategories(list), S_OK);

    struct Expected
    {
        const char* key;
        const char* value;
        std::string text;
    } expected[] = {
        {"Component Categories\\{3E5C0A91-7B42-4F1E-9D60-2A81C45F1377}", "409", std::string(127, 'd')},
        {"Component Categories\\{3E5C0A92-7B42-4F1E-9D60-2A81C45F1377}", "407", "Messwerte"},
    };
    for (const Expected& e : expected)
    {
        SCOPED_TRACE(e.key);
        char text[512] = {};
        DWORD size = sizeof text;
        ASSERT_EQ(RegGetValueA(HKEY_CLASSES_ROOT, e.key, e.value, RRF_RT_REG_SZ, nullptr, text, &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::string(text), e.text);
    }
    // A list holding only the terminator registers nothing and succeeds, while a null list throws.
    const ComponentCategoryEntry none[] = {{nullptr, 0, nullptr}};
    EXPECT_EQ(RegisterComponentCategories(none), S_OK);
    EXPECT_THROW(RegisterComponentCategories(nullptr), COleException);
}
} // namespace
