/*
 * Pins the values HashKey gives for each key kind. Integers go through a Park-Miller step, a GUID
 * is the XOR of the hashes of its four 32-bit words, text hashes its bytes case-sensitively, and a
 * pointer hashes its address. A spread test then checks that typical keys of each kind fill 17 and
 * 191 buckets without a large pile-up.
 */
#include "platform/HashKey.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
// Reference values of the Park-Miller step, computed by hand from its definition.
TEST(HashKey, IntegersUseParkMillerStep)
{
    struct Case
    {
        std::int32_t word;
        UINT hash;
    };
    // Each value is 16807 times the remainder by 127773, minus 2836 times the quotient, plus
    // 0x7FFFFFFF when the result is negative. For example, 2 gives 16807 * 2 = 33614.
    const Case cases[] = {
        {0, 0u},
        {1, 16807u},
        {2, 33614u},
        {127773, 2147480811u},  // 0 * 16807 - 1 * 2836, negative: + 0x7FFFFFFF
        {-1, 2147466840u},      // -16807 + 0x7FFFFFFF
        {0x7FFFFFFF, 0u},        // 2836 * 16807 - 16807 * 2836
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(HashInteger(c.word), c.hash);
        // The DWORD form hashes the same 32-bit word, so -1 and 0xFFFFFFFF agree.
        EXPECT_EQ(HashKey<DWORD>(static_cast<DWORD>(c.word)), c.hash);
    }
    EXPECT_EQ(HashKey<WORD>(2), 33614u);
    // Reference and narrower key types hash like the plain value.
    EXPECT_EQ(HashKey<const DWORD&>(1), 16807u);
}

TEST(HashKey, GuidXorsTheHashesOfItsFourWords)
{
    const GUID zero = {};
    EXPECT_EQ(HashKey<const GUID&>(zero), 0u);

    // The GUID's 16 bytes read as four 32-bit words. Data2 and Data3 share the second word, and
    // Data4 fills the last two.
    GUID guid = {0x00000001, 0x0002, 0x0000, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
    // Words: 1, 2, 1, 0 -> 16807 ^ 33614 ^ 16807 ^ 0.
    EXPECT_EQ(HashKey<GUID&>(guid), 33614u);
    // The REFGUID form matches the by-value form.
    EXPECT_EQ(HashKey<REFGUID>(guid), HashKey<GUID>(guid));
}

TEST(HashKey, TextsHashTheirBytesCaseSensitively)
{
    const CString text("Channel.Device");
    const std::string same("Channel.Device");
    EXPECT_EQ(HashKey<LPCSTR>(same.c_str()), HashKey<const CString&>(text));
    EXPECT_EQ(HashKey<CString>(text), HashKey<LPCSTR>("Channel.Device"));
    EXPECT_NE(HashKey<LPCSTR>("abc"), HashKey<LPCSTR>("ABC"));
    // A null text hashes like the empty text.
    EXPECT_EQ(HashKey<LPCSTR>(nullptr), HashKey<LPCSTR>(""));
}

TEST(HashKey, PointersHashTheirAddress)
{
    int objects[2];
    int* first = &objects[0];
    int* firstAgain = &objects[0];
    // The hash depends only on the address, not on how the pointer is passed.
    EXPECT_EQ(HashKey<int*&>(first), HashKey<int*>(firstAgain));
    EXPECT_NE(HashKey<int*>(&objects[0]), HashKey<int*>(&objects[1]));
    EXPECT_EQ(HashKey<void*>(nullptr), 0u);
}

// Keys of each kind spread over the buckets of a typical table: no bucket gets more
// than a few times its fair share.
template <class Key>
void ExpectSpread(const std::vector<Key>& keys, UINT buckets)
{
    std::vector<int> counts(buckets);
    for (const Key& key : keys)
        ++counts[HashKey<const Key&>(key) % buckets];
    // For example, 4000 / 17 = 235 and 4000 / 191 = 20, so each bucket must hold at least one key
    // and fewer than 705 or 60.
    const int fair = static_cast<int>(keys.size() / buckets);
    for (UINT bucket = 0; bucket < buckets; ++bucket)
    {
        SCOPED_TRACE(bucket);
        EXPECT_GT(counts[bucket], 0);
        EXPECT_LT(counts[bucket], 3 * fair);
    }
}

TEST(HashKey, SpreadsTypicalKeys)
{
    std::vector<DWORD> handles;
    std::vector<CString> names;
    std::vector<GUID> guids;
    std::vector<const void*> pointers;
    // Static, so the 192000-byte block stays off the stack and its addresses stay stable.
    static char block[4000 * 48];
    for (DWORD index = 0; index < 4000; ++index)
    {
        // The keys mimic typical ones: consecutive handles, names with repeating parts, GUIDs
        // differing only in Data1, and pointers 48 bytes apart.
        handles.push_back(0x00C00C01 + index);
        CString name;
        name.Format("Channel%lu.Device%lu.Tag%lu", index % 7, index % 13, index);
        names.push_back(name);
        GUID guid = {0x12345678 + index, 0x1234, 0x5678, {0x9A, 0xBC, 0, 0, 0, 0, 0, 0}};
        guids.push_back(guid);
        pointers.push_back(&block[index * 48]);
    }
    for (const UINT buckets : {17u, 191u})
    {
        SCOPED_TRACE(buckets);
        ExpectSpread(handles, buckets);
        ExpectSpread(names, buckets);
        ExpectSpread(guids, buckets);
        ExpectSpread(pointers, buckets);
    }
}
} // namespace
