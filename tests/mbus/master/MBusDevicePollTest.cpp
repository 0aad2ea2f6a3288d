// Polls through the scripted link: the request frames of every init mode, the FCB of
// REQ_UD2, the poll's failures and the cache, and the write sequence.
#include "FakeMBusLink.h"

#include "mbus/master/MBusDevicePoll.h"
#include "mbus/master/MBusRequestBuilder.h"
#include "mbus/master/MBusWriteSequence.h"
#include "mbus/nodes/MBusTagLeaf.h"
#include "platform/ComVariant.h"

#include <gtest/gtest.h>

namespace
{

constexpr char Header[] = "78563412 2D2C 01 07 0A 00 0000";
constexpr char EnergyRecord[] = "04 13 D2 04 00 00";

// Recognizes a REQ_UD2 short frame: five bytes, start byte 0x10, and a control byte of either FCB
// value (0x5B or 0x7B). Every other request counts as an init step and gets a single-character
// acknowledge from the handlers below.
bool IsReqUd2(const std::vector<BYTE>& request)
{
    return request.size() == 5 && request[0] == 0x10 && (request[1] == 0x5B || request[1] == 0x7B);
}

// A variable-structure answer of the device, the last record given.
std::vector<BYTE> Rsp(BYTE address, const std::string& tail = EnergyRecord)
{
    // Builds a long frame with control 0x08 and CI 0x72 for the given address. The handlers pass
    // request[2], the address byte of the REQ_UD2, so the answer always carries the address that
    // was asked. A secondary poll sent to 0xFD is therefore answered from 0xFD.
    return LongFrame(0x08, address, 0x72, Bytes(std::string(Header) + tail));
}

// Each TEST_F gets a fresh fixture. The table-driven tests also build their own MBusLinkFixture
// per case, so FCB state, init mode, stored telegrams and request logs never carry from one case
// to the next.
class MBusDevicePollTest : public ::testing::Test, public MBusLinkFixture
{
protected:
    MBusDevicePollTest()
    {
        // A meter that acknowledges every init step and answers REQ_UD2 with one telegram.
        link->respond = [this](const std::vector<BYTE>& request) {
            return IsReqUd2(request) ? Whole(Rsp(request[2])) : Ack();
        };
        // Record 1 of the default answer, read as a string, comes back as "1234" (see
        // ValueIsTheDecodedRecord).
        tag.recordNumber = 1;
        tag.function = 1;
        tag.canonicalType = VT_BSTR;
    }

    // Clears the value and sets quality to 0xC0 first, so each check sees only what ReadTag wrote.
    // The FILETIME result is discarded.
    bool Read()
    {
        value.Clear();
        quality = 0xC0;
        FILETIME time{};
        return device.ReadTag(channel, tag, value, quality, time);
    }

    // Returns the requests in hex and empties the log, so consecutive calls each report only the
    // traffic since the previous call.
    std::vector<std::string> Requests()
    {
        std::vector<std::string> hex;
        for (const auto& request : link->requests)
            hex.push_back(Hex(request));
        link->requests.clear();
        return hex;
    }

    CMBusTagLeaf tag;
    CComVariant value;
    WORD quality = 0;
};

// Frames of the primary device 5 and of the secondary device 12345678 2C2D 01 07 with
// fabrication number 11223344.
constexpr char Nke[] = "10 40 05 45 16";
constexpr char Req5B[] = "10 5B 05 60 16";
constexpr char Req7B[] = "10 7B 05 80 16";
constexpr char Reset[] = "68 03 03 68 53 05 50 A8 16";
constexpr char ResetSub1[] = "68 04 04 68 53 05 50 10 B8 16";
constexpr char Send0[] = "68 03 03 68 73 05 51 C9 16";
constexpr char Send3[] = "68 06 06 68 73 05 51 01 02 03 CF 16";
constexpr char Select[] = "68 0B 0B 68 53 FD 52 78 56 34 12 2D 2C 01 07 17 16";
constexpr char SelectExt[] = "68 11 11 68 53 FD 52 78 56 34 12 2D 2C 01 07 0C 78 44 33 22 11 45 16";
constexpr char NkeFd[] = "10 40 FD 3D 16";
constexpr char ResetFd[] = "68 03 03 68 53 FD 50 A0 16";
constexpr char SendFd0[] = "68 03 03 68 73 FD 51 C1 16";
constexpr char ReqFd7B[] = "10 7B FD 78 16";

// subCode -1 means no reset sub-code; 16 turns the plain reset into the ResetSub1 frame. dataSend
// is a hex string copied into the device's data-send bytes.
struct RequestCase
{
    int mode;
    int addressing; // 0 primary, 1 secondary, 2 secondary extended
    int subCode;
    const char* dataSend;
    std::vector<std::string> frames;
};

TEST_F(MBusDevicePollTest, InitModesSendTheirFrameSequences)
{
    // Primary device: mode 0 sends only REQ_UD2, starting with FCB 0. Mode 1 and mode 6 add
    // SND_NKE, mode 2 a reset, and mode 3 both. Mode 4 adds SND_UD with the data-send bytes, and
    // mode 5 adds SND_NKE plus SND_UD. Secondary device: the selection takes the place of SND_NKE
    // and later frames go to 0xFD. Mode 6 sends a plain selection, SND_NKE to 0xFD, then the
    // selection again (extended when flagged).
    const RequestCase cases[] = {
        {0, 0, -1, "", {Req5B}},
        {1, 0, -1, "", {Nke, Req7B}},
        {2, 0, -1, "", {Reset, Req7B}},
        {2, 0, 16, "", {ResetSub1, Req7B}},
        {3, 0, -1, "", {Nke, Reset, Req7B}},
        {4, 0, -1, "", {Send0, Req7B}},
        {4, 0, -1, "010203", {Send3, Req7B}},
        {5, 0, -1, "010203", {Nke, Send3, Req7B}},
        {6, 0, -1, "", {Nke, Req7B}},
        {0, 1, -1, "", {Select, ReqFd7B}},
        {1, 1, -1, "", {Select, ReqFd7B}},
        {2, 1, -1, "", {Select, ResetFd, ReqFd7B}},
        {3, 1, -1, "", {Select, ResetFd, ReqFd7B}},
        {4, 1, -1, "", {Select, SendFd0, ReqFd7B}},
        {5, 1, -1, "", {Select, SendFd0, ReqFd7B}},
        {6, 1, -1, "", {Select, NkeFd, Select, ReqFd7B}},
        {1, 2, -1, "", {SelectExt, ReqFd7B}},
        {2, 2, -1, "", {SelectExt, ResetFd, ReqFd7B}},
        {6, 2, -1, "", {Select, NkeFd, SelectExt, ReqFd7B}},
    };
    for (const RequestCase& c : cases)
    {
        MBusLinkFixture f;
        f.link->respond = [](const std::vector<BYTE>& request) {
            return IsReqUd2(request) ? Whole(Rsp(request[2])) : Ack();
        };
        f.device.poll.initMode = c.mode;
        f.device.poll.resetSubCode = c.subCode;
        const std::vector<BYTE> data = Bytes(c.dataSend);
        // dataSendCount tells the device how many of the copied bytes are valid; an empty string
        // gives 0 and the bare Send0 frame.
        std::copy(data.begin(), data.end(), f.device.dataSendBytes);
        f.device.dataSendCount = static_cast<int>(data.size());
        if (c.addressing > 0)
            f.UseSecondary("78563412 2D2C 01 07");
        if (c.addressing == 2)
        {
            f.device.extendedFlag = 1;
            const std::vector<BYTE> extension = Bytes("44332211");
            std::copy(extension.begin(), extension.end(), f.device.extension);
        }
        CComVariant v;
        WORD q = 0xC0;
        FILETIME t{};
        // The tag is the outer fixture's, shared by all cases, so its record number is set here
        // for each pass.
        tag.recordNumber = 1;
        const std::string label = "mode " + std::to_string(c.mode) + " addressing " + std::to_string(c.addressing);
        EXPECT_TRUE(f.device.ReadTag(f.channel, tag, v, q, t)) << label;
        std::vector<std::string> sent;
        for (const auto& request : f.link->requests)
            sent.push_back(Hex(request));
        EXPECT_EQ(sent, c.frames) << label;
        EXPECT_EQ(q, 0xC0) << label;
        // The sequence is back at its configured mode (6 becomes 1 for a primary device).
        EXPECT_EQ(f.device.poll.initMode, c.mode == 6 && c.addressing == 0 ? 1 : c.mode) << label;
    }
}

// The first read fails at the silent SND_NKE to 0xFD. The next poll then opens with an extra plain
// selection before running the whole mode-6 sequence, which is why two Select frames appear in a
// row.
TEST_F(MBusDevicePollTest, ShortSelectionSequenceRepeatsTheShortSelectionAfterAFailedStep)
{
    UseSecondary("78563412 2D2C 01 07");
    device.poll.initMode = 6;
    link->answers = {Ack(), Silence()};
    EXPECT_FALSE(Read());
    EXPECT_EQ(Requests(), (std::vector<std::string>{Select, NkeFd}));
    EXPECT_TRUE(Read());
    EXPECT_EQ(Requests(), (std::vector<std::string>{Select, Select, NkeFd, Select, ReqFd7B}));
}

TEST_F(MBusDevicePollTest, ValueIsTheDecodedRecord)
{
    EXPECT_TRUE(Read());
    EXPECT_EQ(V_VT(&value), VT_BSTR);
    EXPECT_EQ(std::wstring(V_BSTR(&value)), L"1234");
    // Record 5 is not in the one-record answer; as a string it still reads back, as an
    // out-of-limit text.
    tag.recordNumber = 5;
    EXPECT_TRUE(Read());
    EXPECT_EQ(std::wstring(V_BSTR(&value)), L"DR5  N/A (Out of limit)");
    // The same unavailable record requested as VT_I4 cannot be delivered, so the read fails with
    // quality 0x04.
    tag.canonicalType = VT_I4;
    EXPECT_FALSE(Read());
    EXPECT_EQ(quality, 0x04);
}

struct FcbCase
{
    const char* name;
    int maxTelegrams;
    std::vector<Answer> answers;
    int retries;
    std::vector<std::string> frames;
    // The control byte the next REQ_UD2 will use, i.e. the FCB state left behind by the poll.
    BYTE controlAfter;
};

TEST_F(MBusDevicePollTest, FcbOfReqUd2)
{
    // The trailing 0x1F after the record makes the device signal that more telegrams follow, so
    // the poll keeps requesting up to maxTelegrams.
    const std::vector<BYTE> more = Rsp(5, std::string(EnergyRecord) + " 1F");
    // After SND_NKE the first REQ_UD2 carries 7B and each answered request toggles the FCB. With
    // three telegrams this gives 7B, 5B, 7B, leaving 5B for the next poll. A silent try is
    // repeated with the same FCB. Fixed-structure and application-error answers still toggle it
    // once.
    const FcbCase cases[] = {
        {"one telegram", 1, {Ack(), Whole(Rsp(5))}, 0, {Nke, Req7B}, 0x5B},
        {"1F telegrams up to the maximum 3", 3, {Ack(), Whole(more), Whole(more), Whole(more)}, 0,
         {Nke, Req7B, Req5B, Req7B}, 0x5B},
        {"a retry repeats the FCB", 1, {Ack(), Silence(), Whole(Rsp(5))}, 1, {Nke, Req7B, Req7B}, 0x5B},
        {"fixed structure CI 73", 1,
         {Ack(), Whole(LongFrame(0x08, 5, 0x73, Bytes("78563412 0A 00 0000 01000000 02000000")))}, 0, {Nke, Req7B},
         0x5B},
        {"application error CI 70", 1, {Ack(), Whole(LongFrame(0x08, 5, 0x70, Bytes("00")))}, 0, {Nke, Req7B}, 0x5B},
    };
    for (const FcbCase& c : cases)
    {
        MBusLinkFixture f;
        f.device.poll.initMode = 1;
        f.device.poll.maxTelegrams = c.maxTelegrams;
        f.device.poll.retries = c.retries;
        f.link->answers.assign(c.answers.begin(), c.answers.end());
        CComVariant v;
        WORD q = 0xC0;
        FILETIME t{};
        // The result is ignored here; only the frames sent and the FCB left behind are checked.
        f.device.ReadTag(f.channel, tag, v, q, t);
        std::vector<std::string> sent;
        for (const auto& request : f.link->requests)
            sent.push_back(Hex(request));
        EXPECT_EQ(sent, c.frames) << c.name;
        EXPECT_EQ(f.device.reqUd2Control, c.controlAfter) << c.name;
    }
}

TEST_F(MBusDevicePollTest, FirstPollOfModeZeroStartsWithFcbZero)
{
    // With no SND_NKE in mode 0, the very first REQ_UD2 uses 5B. After the answer, the control
    // moves to 7B, which the second poll then sends.
    EXPECT_TRUE(Read());
    EXPECT_EQ(Requests(), (std::vector<std::string>{Req5B}));
    EXPECT_EQ(device.reqUd2Control, 0x7B);
    // Moves the fake clock on by one tick so the second read happens at a later tick than the
    // first.
    time.m_tick += 1;
    EXPECT_TRUE(Read());
    EXPECT_EQ(Requests(), (std::vector<std::string>{Req7B}));
}

struct FailedStepCase
{
    const char* name;
    int mode;
    bool secondary;
    std::vector<Answer> answers;
};

TEST_F(MBusDevicePollTest, UnacknowledgedStepOrEmptyFirstAnswerFailsThePoll)
{
    // Each case refuses one step: a long frame where E5 is expected (to SND_NKE, to the selection,
    // to the reset after SND_NKE), or E5 where the first REQ_UD2 must bring data.
    const FailedStepCase cases[] = {
        {"long frame to SND_NKE", 1, false, {Whole(Rsp(5))}},
        {"long frame to the selection", 1, true, {Whole(Rsp(0x01))}},
        {"E5 to the first REQ_UD2", 1, false, {Ack(), Ack()}},
        {"long frame to the reset after SND_NKE", 3, false, {Ack(), Whole(Rsp(5))}},
    };
    for (const FailedStepCase& c : cases)
    {
        MBusLinkFixture f;
        f.device.poll.initMode = c.mode;
        if (c.secondary)
            f.UseSecondary("78563412 2D2C 01 07");
        f.device.poll.cacheTime = 60000;
        // Telegrams of an earlier poll are not picked.
        f.device.telegrams.resize(1);
        f.device.lastPollTick = 1;
        // The scripted answers cause the failure. Once they are spent, the handler below answers
        // correctly, so the second read in each case can succeed.
        f.link->answers.assign(c.answers.begin(), c.answers.end());
        f.link->respond = [](const std::vector<BYTE>& request) {
            return IsReqUd2(request) ? Whole(Rsp(request[2])) : Ack();
        };
        CComVariant v;
        WORD q = 0xC0;
        FILETIME t{};
        EXPECT_FALSE(f.device.ReadTag(f.channel, tag, v, q, t)) << c.name;
        EXPECT_EQ(q, 0x18) << c.name;
        EXPECT_EQ(V_VT(&v), VT_EMPTY) << c.name;
        // A failed poll keeps the previous lastPollTick and the configured init mode; quality is
        // set to 0x18 and the value stays empty.
        EXPECT_EQ(f.device.lastPollTick, 1u) << c.name;
        EXPECT_EQ(f.device.poll.initMode, c.mode) << c.name;
        // The next read polls again, from the start of the sequence.
        f.device.lastPollTick = 0;
        f.link->requests.clear();
        EXPECT_TRUE(f.device.ReadTag(f.channel, tag, v, q, t)) << c.name;
        // The first request of the repeated poll is an init step, not a REQ_UD2.
        EXPECT_EQ(IsReqUd2(f.link->requests.front()), false) << c.name;
    }
}

TEST_F(MBusDevicePollTest, AcknowledgeToALaterReqUd2EndsThePollWithWhatItStored)
{
    // With the default init mode the first request is already a REQ_UD2. Its telegram ends in
    // 0x1F, so a second REQ_UD2 follows; that one gets only E5. The poll still succeeds with the
    // one stored telegram and records its tick.
    device.poll.maxTelegrams = 3;
    link->answers = {Whole(Rsp(5, std::string(EnergyRecord) + " 1F")), Ack()};
    EXPECT_TRUE(Read());
    EXPECT_EQ(Requests().size(), 2u);
    EXPECT_EQ(device.telegrams.size(), 1u);
    EXPECT_NE(device.lastPollTick, 0u);
}

TEST_F(MBusDevicePollTest, PollsThatCannotMakeARequestFailWithQualityZero)
{
    // Three ways a poll fails before any frame: maxTelegrams 0, init mode 7 (outside the modes 0–6
    // covered above), and an unreadable data send in mode 4. All give quality 0x00, unlike the
    // 0x18 of link failures.
    for (int variant = 0; variant < 3; ++variant)
    {
        MBusLinkFixture f;
        if (variant == 0)
            f.device.poll.maxTelegrams = 0;
        if (variant == 1)
            f.device.poll.initMode = 7;
        if (variant == 2)
        {
            // A data send the configuration could not read, in init mode 4.
            CStringArray row;
            // Field 16 holds text that is not a hex byte string. Parse still accepts the row but
            // marks the data send invalid.
            SplitLine(ConfigLine(25, {{0, "[DEVICE]"}, {1, "c1"}, {3, "d1"}, {16, "0G"}, {19, "5"}}), row);
            ASSERT_TRUE(f.device.Parse(row, f.channel, nullptr));
            ASSERT_TRUE(f.device.IsDataSendInvalid());
            // Settings are overwritten after parsing so that the invalid data send is the only
            // reason left for the failure.
            f.device.poll.initMode = 4;
            f.device.poll.maxTelegrams = 1;
            f.device.poll.responseTimeout = 1000;
        }
        CComVariant v;
        WORD q = 0xC0;
        FILETIME t{};
        EXPECT_FALSE(f.device.ReadTag(f.channel, tag, v, q, t)) << variant;
        EXPECT_EQ(q, 0x00) << variant;
        EXPECT_TRUE(f.link->requests.empty()) << variant;
        if (variant == 2)
        {
            EXPECT_TRUE(f.trace.Contains("Data send bytes invalid")) << variant;
        }
    }
}

TEST_F(MBusDevicePollTest, CacheTimeServesStoredAnswersWithoutTraffic)
{
    // 29000 ms after the poll is inside the 30000 ms cache, so the stored telegrams answer. At
    // 31000 ms the cache has run out and one REQ_UD2 goes out again.
    device.poll.cacheTime = 30000;
    EXPECT_TRUE(Read());
    EXPECT_EQ(Requests().size(), 1u);
    time.m_tick += 29000;
    EXPECT_TRUE(Read());
    EXPECT_TRUE(Requests().empty());
    time.m_tick += 2000;
    EXPECT_TRUE(Read());
    EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(MBusDevicePollTest, OnlyFrameLinksAreRead)
{
    // Link type 1 is not a frame link: the read fails and nothing is sent.
    channel.linkType = 1;
    EXPECT_FALSE(Read());
    EXPECT_TRUE(link->requests.empty());
}

// A write-frame builder as the tag write builds them: the plain selection first for a
// secondary device, then one SND_UD per template piece.
class CPieceBuilder : public CMBusWriteRequestBuilder
{
public:
    // On a secondary device, until initDone, the first call only queues the plain selection. Later
    // calls take the piece count into writeTemplateState and send one SND_UD (CI 0x51, four data
    // bytes, the last being the step index) per call, toggling the write FCB each time.
    int BuildWriteRequest(CMBusChannelExchange& channel, CMBusDeviceExchange& device, CMBusTagWrite& tag,
                          const VARIANT&, WORD&) override
    {
        if (!channel.initDone && device.secondaryFlag == 1)
        {
            PutSelection(channel, device, false);
            return 0;
        }
        if (tag.writeTemplateState == CMBusTagWrite::WriteTemplateNotParsed)
        {
            tag.writeTemplateState = pieces;
            tag.writeStep = 0;
        }
        // With pieces = 2, step 0 sets continueFlag to 1 and step 1 sets it to 0, which ends the
        // sequence after the second piece.
        channel.continueFlag = tag.writeStep + 1 < pieces ? 1 : 0;
        device.ToggleWriteFcb();
        const BYTE data[] = {0x01, 0xFD, 0x1B, static_cast<BYTE>(tag.writeStep)};
        PutLongFrame(channel, device.sndUdControl, static_cast<BYTE>(device.primaryAddress), 0x51, data, 4);
        channel.requestKind = 5;
        ++tag.writeStep;
        return 0;
    }
    int pieces = 1;
};

struct WriteCase
{
    const char* name;
    bool secondary;
    int pieces;
    std::vector<Answer> answers;
    int code;
    // Number of requests expected on the link: selection plus pieces, or fewer when a step is
    // refused.
    size_t frames;
};

TEST_F(MBusDevicePollTest, WriteSequenceEndsAtTheFirstRefusal)
{
    // A two-piece secondary write sends selection, piece 0 and piece 1, i.e. three frames. A long
    // frame where E5 is expected gives 36 and stops after that first frame; a silent selection
    // gives 10.
    const WriteCase cases[] = {
        {"primary, one piece", false, 1, {Ack()}, 0, 1},
        {"secondary, two pieces", true, 2, {Ack(), Ack(), Ack()}, 0, 3},
        {"selection refused", true, 2, {Whole(Rsp(0x01))}, 36, 1},
        {"first piece refused", false, 2, {Whole(Rsp(5)), Ack()}, 36, 1},
        {"selection silent", true, 1, {Silence()}, 10, 1},
    };
    for (const WriteCase& c : cases)
    {
        MBusLinkFixture f;
        CPieceBuilder builder;
        builder.pieces = c.pieces;
        // SetInstance installs the builder globally and returns the one it replaced, which is put
        // back at the end of each pass so later tests use it again.
        CMBusWriteRequestBuilder* previous = CMBusWriteRequestBuilder::SetInstance(&builder);
        if (c.secondary)
            f.UseSecondary("78563412 2D2C 01 07");
        f.link->answers.assign(c.answers.begin(), c.answers.end());
        CMBusTagWrite writeTag;
        WORD q = 0xC0;
        EXPECT_EQ(WriteTagToDevice(f.channel, f.device, writeTag, false, CComVariant(1L), q), c.code) << c.name;
        EXPECT_EQ(f.link->requests.size(), c.frames) << c.name;
        CMBusWriteRequestBuilder::SetInstance(previous);
    }
}

TEST_F(MBusDevicePollTest, WriteThatForcesAPollMakesTheNextReadPoll)
{
    CPieceBuilder builder;
    CMBusWriteRequestBuilder* previous = CMBusWriteRequestBuilder::SetInstance(&builder);
    device.poll.cacheTime = 60000;
    // Fills the 60000 ms cache; Requests() then discards this poll's frames.
    EXPECT_TRUE(Read());
    Requests();
    CMBusTagWrite writeTag;
    WORD q = 0xC0;
    EXPECT_EQ(WriteTagToDevice(channel, device, writeTag, true, CComVariant(1L), q), 0);
    // The SND_UD long frame has L = 7: control, address and CI plus the four data bytes. Its
    // control byte after the toggle is 0x73.
    EXPECT_EQ(Requests().front().substr(0, 14), "68 07 07 68 73");
    // The true force-poll argument of the write makes this read poll again although the cache time
    // has not run out.
    EXPECT_TRUE(Read());
    EXPECT_EQ(Requests().size(), 1u);
    CMBusWriteRequestBuilder::SetInstance(previous);
}

} // namespace
