// A tag leaf read and written through the scripted link: the decoded value with its
// quality and time, scaling into engineering units and back, rights, refused values and
// failed writes with their HRESULTs and the cache they leave.
#include "../master/FakeMBusLink.h"

#include "mbus/config/MBusTagFlags.h"
#include "mbus/nodes/MBusTagLeaf.h"
#include "idl/OpcError.h"
#include "opcserver/runtime/IORequest.h"
#include "platform/ComVariant.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr char Header[] = "78563412 2D2C 01 07 0A 00 0000";

class MBusTagReadWriteTest : public ::testing::Test, public MBusLinkFixture
{
protected:
    MBusTagReadWriteTest()
    {
        link->respond = [this](const std::vector<BYTE>& request) {
            if (request.size() == 5 && (request[1] == 0x5B || request[1] == 0x7B))
                return Whole(LongFrame(0x08, request[2], 0x72, Bytes(std::string(Header) + record)));
            return acknowledge ? Ack() : Silence();
        };
        tag.SetAccessRights(3);
        tag.recordNumber = 1;
        tag.function = 1;
        tag.canonicalType = VT_I4;
    }

    // The read's value, quality and HRESULT.
    CVTQ Read()
    {
        CVTQ vtq;
        result = E_UNEXPECTED;
        device.lastPollTick = 0; // every read polls
        tag.ReadFrom(channel, device, vtq, result);
        return vtq;
    }

    HRESULT Write(const VARIANT& value)
    {
        CVTQ vtq;
        vtq.SetValue(value);
        HRESULT written = E_UNEXPECTED;
        tag.WriteTo(channel, device, vtq, WriteFlagValueGiven, written);
        return written;
    }

    CVTQ Cache()
    {
        LONGLONG tick = 0;
        CVTQ vtq;
        HRESULT cached = S_OK;
        tag.GetCache(tick, vtq, cached);
        return vtq;
    }

    std::string record = "04 13 40 E2 01 00"; // Int32 123456
    bool acknowledge = true;
    HRESULT result = S_OK;
    CMBusTagLeaf tag;
};

TEST_F(MBusTagReadWriteTest, ReadGivesTheDecodedValueGoodAndStamped)
{
    time.m_systemTime = FILETIME{0x12345678, 0x01D00000};
    CVTQ vtq = Read();
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(vtq.GetQuality(), 0xC0);
    EXPECT_EQ(V_VT(&vtq.GetValue()), VT_I4);
    EXPECT_EQ(V_I4(&vtq.GetValue()), 123456);
    EXPECT_EQ(vtq.GetTimeStamp().dwLowDateTime, 0x12345678u);
    EXPECT_EQ(Hex(link->requests.back()), "10 5B 05 60 16");
}

struct ScaledReadCase
{
    const char* record;
    VARTYPE type;
    double gain;
    int decimals;
    WORD quality;
    const wchar_t* value; // as text, through VariantChangeType
};

TEST_F(MBusTagReadWriteTest, ReadScalesIntoEngineeringUnits)
{
    const ScaledReadCase cases[] = {
        {"04 13 40 E2 01 00", VT_I4, 0.001, -1, 0xC0, L"123"},
        {"04 13 40 E2 01 00", VT_R8, 0.001, -1, 0xC0, L"123.456"},
        {"01 13 FB", VT_I1, 10, -1, 0xC0, L"-50"},
        {"01 13 F3", VT_I1, 10, -1, 0x00, nullptr},
        {"04 13 D2 04 00 00", VT_BSTR, 1, 2, 0xC0, L"1234.00"},
        {"04 13 D2 04 00 00", VT_BSTR, 1, -1, 0xC0, L"1234"},
        {"04 13 D2 04 00 00", VT_BSTR, 0.5, -1, 0xC0, L"617"},
        {"01 13 FF", VT_UI1, 2, -1, 0x00, nullptr},
    };
    for (const ScaledReadCase& c : cases)
    {
        record = c.record;
        tag.canonicalType = c.type;
        tag.gain = c.gain;
        tag.decimals = c.decimals;
        CVTQ vtq = Read();
        EXPECT_EQ(result, S_OK) << c.record;
        EXPECT_EQ(vtq.GetQuality(), c.quality) << c.record << " " << c.type;
        if (c.value == nullptr)
            continue;
        EXPECT_EQ(V_VT(&vtq.GetValue()), c.type);
        CComVariant text;
        ASSERT_EQ(VariantChangeTypeEx(&text, const_cast<VARIANT*>(&vtq.GetValue()), 0x409, 0, VT_BSTR), S_OK);
        EXPECT_EQ(std::wstring(V_BSTR(&text)), c.value) << c.record << " " << c.type;
    }
    EXPECT_EQ(tag.decimals, 0); // decimals not set become 0 under active scaling
}

TEST_F(MBusTagReadWriteTest, ReadProblemsAreToldByTheQuality)
{
    tag.SetAccessRights(2);
    EXPECT_EQ(Read().GetQuality(), 0x00);
    EXPECT_EQ(result, OPC_E_BADRIGHTS);
    EXPECT_TRUE(link->requests.empty());

    tag.SetAccessRights(1);
    link->respond = [](const std::vector<BYTE>&) { return Silence(); };
    EXPECT_EQ(Read().GetQuality(), 0x18);
    EXPECT_EQ(result, S_OK);
}

TEST_F(MBusTagReadWriteTest, WriteUnscalesSendsAndCachesTheClientValue)
{
    tag.canonicalType = VT_BSTR;
    tag.gain = 10;
    tag.writeTemplate = "0413";
    EXPECT_EQ(Write(CComVariant("12340")), S_OK);
    EXPECT_EQ(Hex(link->requests.back()), Hex(LongFrame(0x73, 5, 0x51, Bytes("04 13 D2 04 00 00"))));
    CVTQ cached = Cache();
    EXPECT_EQ(cached.GetQuality(), 0xC0);
    EXPECT_EQ(std::wstring(V_BSTR(&cached.GetValue())), L"12340");
}

// Flag 0x20: a write leaves the stored answers stale, so the next read polls even within
// the cache time.
TEST_F(MBusTagReadWriteTest, WriteWithFlag20MakesTheNextReadPoll)
{
    device.poll.cacheTime = 60000;
    tag.writeTemplate = "0413";
    for (const int flags : {0, MBusTagFlag::WriteForcesPoll})
    {
        tag.flags = flags;
        CVTQ vtq;
        tag.ReadFrom(channel, device, vtq, result);
        EXPECT_EQ(Write(CComVariant("1")), S_OK) << flags;
        link->requests.clear();
        tag.ReadFrom(channel, device, vtq, result);
        EXPECT_EQ(vtq.GetQuality(), 0xC0) << flags;
        EXPECT_EQ(link->requests.size(), flags == 0 ? 0u : 1u) << flags;
    }
}

struct RefusedWriteCase
{
    VARTYPE type;
    double gain;
    CComVariant value;
    HRESULT expected;
};

TEST_F(MBusTagReadWriteTest, RefusedAndFailedWritesCacheQuality40)
{
    const RefusedWriteCase cases[] = {
        {VT_I2, 0.001, CComVariant(static_cast<short>(100)), OPC_E_RANGE}, // 100000 raw
        {VT_R8, 2.0, CComVariant(std::nan("")), OPC_E_RANGE},
        {VT_I8, 2.0, CComVariant(static_cast<LONGLONG>(4)), OPC_E_BADTYPE},
        {VT_BOOL, 2.0, CComVariant(true), OPC_E_BADTYPE},
    };
    for (const RefusedWriteCase& c : cases)
    {
        tag.canonicalType = c.type;
        tag.gain = c.gain;
        EXPECT_EQ(Write(c.value), c.expected) << c.type;
        EXPECT_EQ(Cache().GetQuality(), 0x40) << c.type;
    }
    EXPECT_TRUE(link->requests.empty());

    tag.gain = 1;
    tag.writeMode = 1;
    tag.writeTemplate = "01FD1B02";
    acknowledge = false;
    EXPECT_EQ(Write(CComVariant(1L)), static_cast<HRESULT>(0xC004100A));
    tag.SetAccessRights(1);
    EXPECT_EQ(Write(CComVariant(1L)), OPC_E_BADRIGHTS);
    EXPECT_EQ(Cache().GetQuality(), 0x40);
}

TEST_F(MBusTagReadWriteTest, EqualRawLimitsReadConfigurationErrorAndRefuseWrites)
{
    CMBusTagLeaf ranged;
    CStringArray row;
    for (int i = 0; i < 38; ++i)
        row.Add("");
    row[0] = "[TAG]";
    row[21] = "3";
    row[22] = "3";
    row[31] = "5";
    row[32] = "5";
    row[33] = "0";
    row[34] = "100";
    ASSERT_TRUE(ranged.Parse(row, "C"));
    ASSERT_TRUE(ranged.IsScalingInvalid());
    CVTQ vtq;
    ranged.ReadFrom(channel, device, vtq, result);
    EXPECT_EQ(vtq.GetQuality(), 0x04);
    vtq.SetValue(CComVariant(1L));
    HRESULT written = S_OK;
    ranged.WriteTo(channel, device, vtq, WriteFlagValueGiven, written);
    EXPECT_EQ(written, OPC_E_RANGE);
    EXPECT_TRUE(link->requests.empty());
}

} // namespace
