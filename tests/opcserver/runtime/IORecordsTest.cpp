/*
 * Tests of the three records that carry IO through the runtime. CIORequest holds a request's
 * routing (transaction, item index, group and item handles, write flag, leaf, write flags) plus a
 * value, time stamp and quality. CIOResponse holds the same routing with a result and a VTQ, and
 * CScanRequest pairs a leaf with a scan rate. The tests pin the default values and check that each
 * field survives construction. They also check that the copy constructor, Assign and operator=
 * copy the value deeply, so clearing or resetting the source afterwards leaves the copies intact.
 */
#include "opcserver/runtime/IORequest.h"
#include "opcserver/runtime/IOResponse.h"
#include "opcserver/runtime/ScanRequest.h"

#include "idl/OpcError.h"
#include "platform/ComVariant.h"

#include <gtest/gtest.h>

namespace
{
// Used here only as a pointer value that routing must carry and compare unchanged.
CQELLeaf* const SomeLeaf = reinterpret_cast<CQELLeaf*>(0x2000);
// A nonzero time stamp, so copied fields can be told apart from the zeroed default.
const FILETIME SomeTime = {0x12345678, 0x01D00000};

// The empty state of a VTQ: a VT_EMPTY value, quality 0 and an all-zero FILETIME.
void ExpectEmptyVTQ(const CVTQ& vtq)
{
    EXPECT_EQ(vtq.GetValue().vt, VT_EMPTY);
    EXPECT_EQ(vtq.GetQuality(), 0);
    EXPECT_EQ(vtq.GetTimeStamp().dwLowDateTime, 0u);
    EXPECT_EQ(vtq.GetTimeStamp().dwHighDateTime, 0u);
}

// Compares only the routing getters; each test checks value, time stamp and quality itself.
void ExpectSameRouting(const CIORequest& a, const CIORequest& b)
{
    EXPECT_EQ(a.GetTransactionHandle(), b.GetTransactionHandle());
    EXPECT_EQ(a.GetItemIndex(), b.GetItemIndex());
    EXPECT_EQ(a.GetGroupHandle(), b.GetGroupHandle());
    EXPECT_EQ(a.GetItemHandle(), b.GetItemHandle());
    EXPECT_EQ(a.IsWrite(), b.IsWrite());
    EXPECT_EQ(a.GetLeaf(), b.GetLeaf());
    EXPECT_EQ(a.GetWriteFlags(), b.GetWriteFlags());
}
}

TEST(IORequest, DefaultIsAnEmptyRead)
{
    const CIORequest request;
    EXPECT_EQ(request.GetTransactionHandle(), 0u);
    EXPECT_EQ(request.GetItemIndex(), 0u);
    EXPECT_EQ(request.GetGroupHandle(), 0u);
    EXPECT_EQ(request.GetItemHandle(), 0u);
    EXPECT_FALSE(request.IsWrite());
    EXPECT_EQ(request.GetLeaf(), nullptr);
    EXPECT_EQ(request.GetWriteFlags(), 0);
    ExpectEmptyVTQ(request);
}

TEST(IORequest, ReadAndWriteKeepTheirFields)
{
    const CComVariant text("forty-two");
    const CComVariant empty;
    struct Case
    {
        const char* name;
        bool isWrite;
        const VARIANT* value;
        WORD quality;
        BYTE flags;
    };
    const Case cases[] = {
        {"read", false, &empty, 0, 0},
        {"write value only", true, &text, 0, WriteFlagValueGiven},
        {"write all", true, &text, 0xC0, WriteFlagValueGiven | WriteFlagTimeStampGiven | WriteFlagQualityGiven},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // Argument order, as the getter checks below confirm: transaction, item index, group,
        // item, write, leaf, value, time, quality, flags.
        const CIORequest request(7, 3, 0x00C00C01, 0x00C00C02, testCase.isWrite, SomeLeaf, *testCase.value, SomeTime,
                                 testCase.quality, testCase.flags);
        EXPECT_EQ(request.GetTransactionHandle(), 7u);
        EXPECT_EQ(request.GetItemIndex(), 3u);
        EXPECT_EQ(request.GetGroupHandle(), 0x00C00C01u);
        EXPECT_EQ(request.GetItemHandle(), 0x00C00C02u);
        EXPECT_EQ(request.IsWrite(), testCase.isWrite);
        EXPECT_EQ(request.GetLeaf(), SomeLeaf);
        EXPECT_EQ(request.GetWriteFlags(), testCase.flags);
        EXPECT_EQ(request.GetQuality(), testCase.quality);
        EXPECT_EQ(request.GetValue().vt, testCase.value->vt);
    }
}

TEST(IORequest, CopiesAreDeep)
{
    CIORequest source(1, 2, 3, 4, true, SomeLeaf, CComVariant("abc"), SomeTime, 0xC0, WriteFlagValueGiven);
    const CIORequest copy(source);
    CIORequest assigned;
    assigned.Assign(source);
    CIORequest viaOperator;
    viaOperator = source;
    // VariantClear frees the source's BSTR, so each copy still reading "abc" proves it owns its
    // own string; the routing is untouched and still compares equal.
    VariantClear(&source.Value());
    const CIORequest* const targets[] = {&copy, &assigned, &viaOperator};
    for (const CIORequest* target : targets)
    {
        ExpectSameRouting(*target, source);
        ASSERT_EQ(target->GetValue().vt, VT_BSTR);
        EXPECT_STREQ(target->GetValue().bstrVal, L"abc");
        EXPECT_EQ(target->GetTimeStamp().dwLowDateTime, SomeTime.dwLowDateTime);
        EXPECT_EQ(target->GetQuality(), 0xC0);
    }
}

TEST(IORequest, AssignToItselfKeepsTheValue)
{
    CIORequest request(1, 2, 3, 4, true, SomeLeaf, CComVariant("self"), SomeTime, 0x40, WriteFlagValueGiven);
    // Self-assignment must keep the BSTR readable, not free it before copying.
    request.Assign(request);
    ASSERT_EQ(request.GetValue().vt, VT_BSTR);
    EXPECT_STREQ(request.GetValue().bstrVal, L"self");
    EXPECT_EQ(request.GetItemHandle(), 4u);
}

TEST(IOResponse, DefaultReportsFailureUntilAssigned)
{
    CIOResponse response;
    // A response that was never filled in reads as E_FAIL.
    EXPECT_EQ(response.GetResult(), E_FAIL);
    EXPECT_EQ(response.GetGroupHandle(), 0u);
    ExpectEmptyVTQ(response.GetVTQ());
    // The five-argument form is the write form: transaction, item index, group, item and result,
    // so the group handle here is 3.
    response.Assign(CIOResponse(1, 2, 3, 4, S_OK));
    EXPECT_EQ(response.GetResult(), S_OK);
    EXPECT_EQ(response.GetGroupHandle(), 3u);
}

TEST(IOResponse, ReadCarriesAValueAndWriteOnlyItsResult)
{
    const CVTQ read(CComVariant(42L), SomeTime, 0xC0);
    // Read form: the four routing fields, then the VTQ, then the result, which is kept even when
    // it is S_FALSE.
    const CIOResponse readResponse(10, 1, 20, 30, read, S_FALSE);
    // The write form takes no VTQ, so its VTQ stays empty.
    const CIOResponse writeResponse(11, 2, 21, 31, OPC_E_BADTYPE);
    EXPECT_EQ(readResponse.GetTransactionHandle(), 10u);
    EXPECT_EQ(readResponse.GetItemIndex(), 1u);
    EXPECT_EQ(readResponse.GetGroupHandle(), 20u);
    EXPECT_EQ(readResponse.GetItemHandle(), 30u);
    EXPECT_EQ(readResponse.GetResult(), S_FALSE);
    EXPECT_TRUE(readResponse.GetVTQ() == read);
    EXPECT_EQ(writeResponse.GetItemHandle(), 31u);
    EXPECT_EQ(writeResponse.GetResult(), OPC_E_BADTYPE);
    ExpectEmptyVTQ(writeResponse.GetVTQ());
}

TEST(IOResponse, AnAnswerCarriesItsRequestsRouting)
{
    const CIORequest request(10, 1, 20, 30, false, SomeLeaf, CComVariant(), SomeTime, 0, 0);
    const CVTQ read(CComVariant(42L), SomeTime, 0xC0);
    // Both answers copy the four routing fields from the request; only the read answer carries a
    // VTQ, and that comes from the given read.
    const CIOResponse readAnswer = CIOResponse::AnswerToRead(request, read, S_FALSE);
    const CIOResponse writeAnswer = CIOResponse::AnswerToWrite(request, OPC_E_BADTYPE);
    for (const CIOResponse* answer : {&readAnswer, &writeAnswer})
    {
        EXPECT_EQ(answer->GetTransactionHandle(), 10u);
        EXPECT_EQ(answer->GetItemIndex(), 1u);
        EXPECT_EQ(answer->GetGroupHandle(), 20u);
        EXPECT_EQ(answer->GetItemHandle(), 30u);
    }
    EXPECT_EQ(readAnswer.GetResult(), S_FALSE);
    EXPECT_TRUE(readAnswer.GetVTQ() == read);
    EXPECT_EQ(writeAnswer.GetResult(), OPC_E_BADTYPE);
    ExpectEmptyVTQ(writeAnswer.GetVTQ());
}

TEST(IOResponse, CopiesAreDeep)
{
    CVTQ value(CComVariant("text"), SomeTime, 0xC0);
    CIOResponse source(1, 2, 3, 4, value, S_OK);
    const CIOResponse copy(source);
    CIOResponse assigned;
    assigned = source;
    CVTQ out;
    // GetVTQ(out) fills a caller-owned CVTQ, which is checked below alongside the copies.
    copy.GetVTQ(out);
    // Resetting the source to a default response must leave the copies' BSTRs intact, and the
    // source itself reads E_FAIL again.
    source.Assign(CIOResponse());
    const CVTQ* const targets[] = {&copy.GetVTQ(), &assigned.GetVTQ(), &out};
    for (const CVTQ* target : targets)
    {
        ASSERT_EQ(target->GetValue().vt, VT_BSTR);
        EXPECT_STREQ(target->GetValue().bstrVal, L"text");
    }
    EXPECT_EQ(assigned.GetItemHandle(), 4u);
    EXPECT_EQ(source.GetResult(), E_FAIL);
}

TEST(ScanRequest, DefaultCopyAndAssign)
{
    const CScanRequest none;
    EXPECT_EQ(none.GetLeaf(), nullptr);
    // A default scan request has no leaf and the ScanRateRemove rate.
    EXPECT_EQ(none.GetRate(), ScanRateRemove);
    const CScanRequest request(SomeLeaf, 1000);
    const CScanRequest copy(request);
    CScanRequest assigned;
    assigned.Assign(request);
    const CScanRequest* const targets[] = {&copy, &assigned};
    for (const CScanRequest* target : targets)
    {
        EXPECT_EQ(target->GetLeaf(), SomeLeaf);
        EXPECT_EQ(target->GetRate(), 1000u);
    }
}
