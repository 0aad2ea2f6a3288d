#include "foundation/text/MacroExpander.h"
#include "platform/InvalidArgException.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct ExpandCase
{
    const char* text;
    const char* expected;
    int unresolved;
};

void ExpectExpansions(const CMacroExpander& expander, std::initializer_list<ExpandCase> cases)
{
    for (const ExpandCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        CString out("stale");
        int count = -1;
        EXPECT_EQ(expander.Expand(c.text, out, &count), c.expected);
        EXPECT_EQ(count, c.unresolved);
    }
}

TEST(MacroExpanderTest, ExpandRows)
{
    CMacroExpander expander;
    expander.SetMacro("path", "C:\\x");
    expander.SetMacro("Self", "$(PATH)");
    // An unclosed "$(" and a '$' without '(' stay as literal text and are not counted. "$()"
    // counts as an unknown empty name.
    ExpectExpansions(expander, {
        {"$(path)\\a.txt", "C:\\x\\a.txt", 0},
        {"$(Unknown)", "?\?<Unknown>", 1},
        {"$(A", "$(A", 0},
        {"$()", "?\?<>", 1},
        {"$(A)$(A)", "?\?<A>?\?<A>", 2},
        {"$(SELF)", "$(PATH)", 0},          // values are never expanded again
        {"$($(PATH))", "?\?<$(PATH>)", 1},   // no nesting: the first ")" ends the name
        {"a$b$(c", "a$b$(c", 0},
        {"", "", 0},
    });
    // An empty name can be defined like any other, after which "$()" resolves.
    expander.SetMacro("", "empty");
    ExpectExpansions(expander, {{"[$()]", "[empty]", 0}});
}

TEST(MacroExpanderTest, NamesComeOnlyFromTheTable)
{
    CMacroExpander expander;
    ExpectExpansions(expander, {{"$(PATH)", "?\?<PATH>", 1}});
    bool unresolved = false;
    CString value;
    // Names are not taken from the environment, so "windir" stays unresolved until the table holds
    // it.
    EXPECT_EQ(expander.ExpandMacro("windir", value, &unresolved), "?\?<windir>");
    EXPECT_TRUE(unresolved);
    expander.SetMacro("WinDir", "x");
    EXPECT_EQ(expander.ExpandMacro("windir", value, &unresolved), "x");
    EXPECT_FALSE(unresolved);
    // The unresolved flag pointer may be null.
    EXPECT_EQ(expander.ExpandMacro("WINDIR", value, nullptr), "x");
}

TEST(MacroExpanderTest, LongUnclosedTextComesBackUnchanged)
{
    std::string text;
    // The loop gives 8M characters of "$(" with no closing ")", all of which must be copied
    // through unchanged.
    for (int i = 0; i < 4 * 1024 * 1024; ++i)
        text += "$(";
    CMacroExpander expander;
    CString out;
    int count = -1;
    expander.Expand(text.c_str(), out, &count);
    EXPECT_EQ(out.GetLength(), static_cast<int>(text.size()));
    EXPECT_TRUE(out == text.c_str());
    EXPECT_EQ(count, 0);
}

TEST(MacroExpanderTest, SetMacrosFromPropertyMap)
{
    CPropertyMap map;
    map["Port"] = CComVariant(502L);
    map["Object"] = CComVariant(static_cast<IUnknown*>(nullptr));
    CComVariant null;
    null.vt = VT_NULL;
    map["Null"] = null;
    map["Empty"] = CComVariant();
    map["Text"] = CComVariant(L"abc");

    CMacroExpander expander;
    expander.SetMacros(&map, "CFG_");
    CString value;
    struct Case
    {
        const char* name;
        const char* value;
    } cases[] = {
        {"cfg_port", "502"}, {"CFG_OBJECT", "??[13]"}, {"CFG_NULL", "??[1]"}, {"CFG_EMPTY", ""}, {"CFG_TEXT", "abc"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(expander.LookupMacro(c.name, value));
        EXPECT_EQ(value, c.value);
    }
    // A null prefix uses the keys as they are.
    expander.SetMacros(&map, nullptr);
    EXPECT_TRUE(expander.LookupMacro("port", value));
    EXPECT_EQ(value, "502");
    // A null map throws.
    EXPECT_THROW(expander.SetMacros(nullptr, nullptr), CInvalidArgException);
}
} // namespace
