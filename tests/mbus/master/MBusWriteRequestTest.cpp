// The SND_UD frames of a tag write, byte for byte: write modes 0-4, one and two template
// pieces, the DIF encoders, the FCB, and the write codes of a refused build (nothing
// sent, FCB left as it was).
#include "FakeMBusLink.h"

#include "mbus/master/MBusTagWrite.h"
#include "mbus/master/MBusWriteEncoders.h"
#include "mbus/master/MBusWriteSequence.h"
#include "platform/ComVariant.h"

#include <gtest/gtest.h>

namespace
{

// Expected SND_UD frames are built with the same LongFrame helper and CI 0x51, then compared as
// hex text, so a mismatch shows byte by byte.
std::string SndUd(BYTE control, BYTE address, const std::string& data)
{
    return Hex(LongFrame(control, address, 0x51, Bytes(data)));
}

class MBusWriteRequestTest : public ::testing::Test, public MBusLinkFixture
{
protected:
    // Every request is answered with an acknowledge, so a write whose frames can be built
    // completes with code 0.
    MBusWriteRequestTest() { link->respond = [](const std::vector<BYTE>&) { return Ack(); }; }

    int Write(int mode, const char* writeTemplate, const VARIANT& value)
    {
        tag.writeMode = mode;
        tag.writeTemplate = writeTemplate;
        WORD quality = 0xC0;
        return WriteTagToDevice(channel, device, tag, false, value, quality);
    }
    int Write(int mode, const char* writeTemplate, const char* text)
    {
        return Write(mode, writeTemplate, CComVariant(text));
    }

    // Returns the frames sent since the last call and clears them, so each check sees only one
    // write's frames.
    std::vector<std::string> Sent()
    {
        std::vector<std::string> hex;
        for (const auto& request : link->requests)
            hex.push_back(Hex(request));
        link->requests.clear();
        return hex;
    }

    CMBusTagWrite tag;
};

struct FrameCase
{
    int mode;
    const char* writeTemplate;
    const char* value;
    const char* data; // user data after CI 0x51
};

TEST_F(MBusWriteRequestTest, OnePieceFramesByModeAndDif)
{
    // Mode 0 encodes the value by the template's DIF, little-endian: 1234 is 0x04D2, giving D2 04
    // 00 00. Leading spaces and trailing text are dropped, so "  42x" gives 2A 00, and a comma
    // serves as the decimal point. Mode 1 sends the template whatever the value, mode 3 sends no
    // data, and mode 4 sends the value itself as hex.
    const FrameCase cases[] = {
        {0, "0413", "1234", "04 13 D2 04 00 00"},
        {0, "0413", "-2", "04 13 FE FF FF FF"},
        {0, "0113", "-128", "01 13 80"},
        {0, "0213", "  42x", "02 13 2A 00"},
        {0, "0313", "8388607", "03 13 FF FF 7F"},
        {0, "0613", "1", "06 13 01 00 00 00 00 00"},
        {0, "0713", "-9223372036854775807", "07 13 01 00 00 00 00 00 00 80"},
        {0, "0513", "1.5", "05 13 00 00 C0 3F"},
        {0, "0513", "-2,25", "05 13 00 00 10 C0"},
        {0, "0913", "07", "09 13 07"},
        {0, "0a13", "1234", "0A 13 34 12"},
        {0, "0B13", "123456", "0B 13 56 34 12"},
        {0, "0C13", "00000007", "0C 13 07 00 00 00"},
        {0, "0E13", "123456789012", "0E 13 12 90 78 56 34 12"},
        {0, "0F0413", "5", "0F 04 13 05 00 00 00"},
        {1, "01FD1B02", "anything", "01 FD 1B 02"},
        {2, "01FD1B02", "", "01 FD 1B 02"},
        {3, "", "", ""},
        {4, "ignored", "01fd1b", "01 FD 1B"},
    };
    for (const FrameCase& c : cases)
    {
        // Reset before each case so every frame goes out with control 0x73, which is the stored
        // 0x53 with bit 0x20 flipped.
        device.sndUdControl = 0x53;
        EXPECT_EQ(Write(c.mode, c.writeTemplate, c.value), 0) << c.writeTemplate << " " << c.value;
        EXPECT_EQ(Sent(), std::vector<std::string>{SndUd(0x73, 5, c.data)}) << c.writeTemplate << " " << c.value;
    }
}

TEST_F(MBusWriteRequestTest, FcbTogglesPerFrameSent)
{
    // The control alternates between 0x73 and 0x53 with each frame sent, and a two-piece template
    // sends one frame per piece.
    EXPECT_EQ(Write(0, "0413", "1234"), 0);
    EXPECT_EQ(Write(0, "0413", "1234"), 0);
    EXPECT_EQ(Write(0, "0413:0C13", "5:00000007"), 0);
    EXPECT_EQ(Sent(), (std::vector<std::string>{SndUd(0x73, 5, "04 13 D2 04 00 00"), SndUd(0x53, 5, "04 13 D2 04 00 00"),
                                                SndUd(0x73, 5, "04 13 05 00 00 00"),
                                                SndUd(0x53, 5, "0C 13 07 00 00 00")}));
}

TEST_F(MBusWriteRequestTest, SecondaryDeviceIsSelectedFirst)
{
    // The selection frame to the secondary address goes out first. The write itself then goes to
    // address 0xFD.
    UseSecondary("78563412 2D2C 01 07");
    EXPECT_EQ(Write(1, "01FD1B02", "x"), 0);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"68 0B 0B 68 53 FD 52 78 56 34 12 2D 2C 01 07 17 16",
                                                SndUd(0x73, 0xFD, "01 FD 1B 02")}));
}

struct RefusedCase
{
    int mode;
    const char* writeTemplate;
    CComVariant value;
    int code;
};

TEST_F(MBusWriteRequestTest, RefusedBuildSendsNothingAndKeepsTheFcb)
{
    const std::string longPiece(302, '0');
    // Each refusal returns a code before anything is sent: 32 for a value or template that cannot
    // be encoded, 24 for a value that is not text, 15 for mismatched pieces or an unknown mode,
    // and 39 for a DIF without an encoder.
    const RefusedCase cases[] = {
        {0, "0C13", CComVariant("1234"), 32},            // 8 BCD digits needed
        {0, "0C13", CComVariant("1234567A"), 32},        // not a digit
        {0, "0113", CComVariant("128"), 32},             // beyond signed 8 bits
        {0, "0713", CComVariant("9223372036854775807"), 32},
        {0, "0413", CComVariant("99999999999999999999"), 32}, // beyond 64 bits
        {0, "0413", CComVariant("abc"), 32},
        {0, "041", CComVariant("1"), 32},                // odd template
        {0, "04XZ", CComVariant("1"), 32},
        {0, longPiece.c_str(), CComVariant("1"), 32},
        {4, "", CComVariant("01F"), 32},
        {0, "0413", CComVariant(1234L), 24},             // mode 0 needs a text
        {4, "", CComVariant(1L), 24},
        {0, "0413", CComVariant("5:6"), 15},             // pieces do not match
        {0, "0413:0C13", CComVariant("5"), 15},
        {7, "0413", CComVariant("5"), 15},               // unknown write mode
        {0, "0D13", CComVariant("5"), 39},               // no encoder for the DIF
        {0, "0013", CComVariant("5"), 39},
        {0, "0813", CComVariant("5"), 39},
        {0, "", CComVariant("5"), 39},
    };
    for (const RefusedCase& c : cases)
    {
        EXPECT_EQ(Write(c.mode, c.writeTemplate, c.value), c.code) << c.writeTemplate;
        EXPECT_TRUE(Sent().empty()) << c.writeTemplate;
        // The control keeps the value it had, so a refused write uses up no FCB toggle.
        EXPECT_EQ(device.sndUdControl, 0x53) << c.writeTemplate;
    }
    // A second piece that cannot be encoded ends the write after the first.
    EXPECT_EQ(Write(0, "0413:0C13", "5:7"), 32);
    EXPECT_EQ(Sent(), std::vector<std::string>{SndUd(0x73, 5, "04 13 05 00 00 00")});
}

TEST_F(MBusWriteRequestTest, AnswersOtherThanAcknowledgeEndTheWrite)
{
    // Without respond, the link replays queued answers. A data frame instead of an acknowledge
    // yields 36, and silence yields 10.
    link->respond = nullptr;
    link->answers.push_back(Whole(LongFrame(0x08, 5, 0x72, Bytes("78563412 2D2C 01 07 0A 00 0000"))));
    EXPECT_EQ(Write(0, "0413", "1"), 36);
    link->answers.push_back(Silence());
    EXPECT_EQ(Write(0, "0413", "1"), 10);
}

TEST(MBusWriteEncoders, RangesAndResults)
{
    std::vector<BYTE> out;
    // Size 9 has no encoding (-1). Values outside the size's signed range give -2, and at 8 bytes
    // both INT64_MIN and INT64_MAX give -2. Failed calls leave out empty.
    EXPECT_EQ(EncodeIntegerValue(1, 9, out), -1);
    EXPECT_EQ(EncodeIntegerValue(32768, 2, out), -2);
    EXPECT_EQ(EncodeIntegerValue(-32769, 2, out), -2);
    EXPECT_EQ(EncodeIntegerValue(INT64_MIN, 8, out), -2);
    EXPECT_EQ(EncodeIntegerValue(INT64_MAX, 8, out), -2);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(EncodeIntegerValue(-32768, 2, out), 0);
    // A BCD text with too few digits gives -2 and one with a non-digit gives -3. out still holds
    // only the 00 80 of -32768.
    EXPECT_EQ(EncodeBcdValue("123", 2, out), -2);
    EXPECT_EQ(EncodeBcdValue("12-4", 2, out), -3);
    EXPECT_EQ(Hex(out), "00 80");
}

} // namespace
