/*
 * Replays recorded M-Bus long frames through the master's own answer check and record indexing, so
 * that tags can be read offline. ParseHexText turns hex text into bytes, and SplitFrames cuts the
 * bytes into long frames. Load passes each frame through the receive buffer of channel into
 * CheckAnswer and IndexAnswer against device. Read then extracts and scales a tag from what device
 * stored. Load has to run before Read, and each Load discards the telegrams and counters left by
 * the previous one.
 */
#include "tools/mbusdecode/TelegramReplay.h"

#include "mbus/decoding/MBusTagScaling.h"
#include "mbus/master/MBusAnswerCheck.h"
#include "mbus/decoding/MBusFrames.h"
#include "mbus/master/MBusQuality.h"
#include "mbus/master/MBusRecordIndexer.h"
#include "mbus/nodes/MBusTagLeaf.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace
{
// Accepts the answer of any primary address.
constexpr int AnyAddress = 0xFE;
constexpr int MaxTelegrams = 0xFFFF;

// A digit maps directly; anything else is upper-cased first, so 'a' and 'A' both give 10, and any
// other character gives -1.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}
} // namespace

CTelegramReplay::CTelegramReplay()
{
    device.primaryAddress = AnyAddress;
    device.poll.maxTelegrams = MaxTelegrams;
}

bool CTelegramReplay::ParseHexText(const std::string& text, std::vector<BYTE>& bytes)
{
    bytes.clear();
    for (size_t i = 0; i < text.size();)
    {
        if (std::isspace(static_cast<unsigned char>(text[i])))
        {
            ++i;
            continue;
        }
        // Each byte needs two adjacent hex digits, so "68 1" fails on its trailing lone digit, and
        // "6 8" fails because a blank splits the pair.
        if (i + 1 >= text.size() || HexValue(text[i]) < 0 || HexValue(text[i + 1]) < 0)
            return false;
        bytes.push_back(static_cast<BYTE>(HexValue(text[i]) * 16 + HexValue(text[i + 1])));
        i += 2;
    }
    // Empty or all-blank text also counts as a failure.
    return !bytes.empty();
}

std::vector<std::vector<BYTE>> CTelegramReplay::SplitFrames(const std::vector<BYTE>& stream)
{
    std::vector<std::vector<BYTE>> frames;
    for (size_t i = 0; i < stream.size();)
    {
        // A frame start needs LongStart, two equal length bytes, then LongStart again; on any
        // mismatch only one byte is skipped and the search resumes at the next byte.
        const bool longStart = stream[i] == MBusFrame::LongStart && i + 3 < stream.size() &&
                               stream[i + 3] == MBusFrame::LongStart && stream[i + 1] == stream[i + 2];
        if (!longStart)
        {
            ++i;
            continue;
        }
        // The frame length is the length byte plus LongOverhead, clamped to the bytes left in the
        // stream and to the receive buffer; when the buffer clamp applies, the rest of the frame
        // is scanned again as ordinary stream bytes.
        const size_t size = std::min<size_t>({stream[i + 1] + size_t{MBusFrame::LongOverhead}, stream.size() - i,
                                              size_t{CMBusChannelBranch::FrameBufferSize}});
        frames.emplace_back(stream.begin() + i, stream.begin() + i + size);
        i += size;
    }
    return frames;
}

int CTelegramReplay::Load(const std::vector<std::vector<BYTE>>& frames, BYTE fill)
{
    // Resetting here makes every Load replay one fresh poll, so frames from an earlier call do not
    // pile up.
    device.telegrams.clear();
    device.recordIndex.clear();
    device.telegramCounter = 1;
    device.recordCounter = 0;
    device.structureFlag = 1;
    int checked = 0;
    for (const std::vector<BYTE>& frame : frames)
    {
        // The whole buffer is filled first, so bytes past a short frame hold fill rather than the
        // tail of the previous frame.
        std::memset(channel.receiveBuffer, fill, sizeof channel.receiveBuffer);
        const size_t size = std::min<size_t>(frame.size(), CMBusChannelBranch::FrameBufferSize);
        std::memcpy(channel.receiveBuffer, frame.data(), size);
        channel.receivedLength = static_cast<short>(size);
        // A frame that fails the check is neither indexed nor counted.
        if (CheckAnswer(channel, device) != 1)
            continue;
        ++checked;
        channel.continueFlag = 0;
        IndexAnswer(channel, device);
    }
    for (CMBusTelegram& telegram : device.telegrams)
    {
        // A stored length can exceed FrameSize, so it is clamped to keep the fill count from going
        // negative.
        const int used = std::min<int>(telegram.length, CMBusTelegram::FrameSize);
        std::memset(telegram.frame + used, fill, CMBusTelegram::FrameSize - used);
    }
    std::memset(device.workCopy, fill, sizeof device.workCopy);
    return checked;
}

bool CTelegramReplay::Read(CMBusTagLeaf& tag, VARIANT& value, WORD& quality)
{
    // With nothing stored for the tag, Read returns false before any scaling.
    if (!device.GetStoredValue(tag, value, quality))
        return false;
    MBusTagScaling(tag.GetDecodeSettings()).ScaleReadValue(tag.function, value, quality);
    // Scaling may lower the quality, so success is judged only after it runs.
    return quality == MBusQuality::Good;
}
