// Damages meter answers the way bad meters and bad lines do, and mends the checksum so
// that most of them pass the answer check and reach the record walk: bytes flipped or
// set to codes that matter to the walk (extension bits, special DIFs, plain-text VIF),
// bytes inserted and deleted, the L field changed, the frame cut. Deterministic for a seed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <random>
#include <vector>

class CTelegramMutator
{
public:
    static constexpr int MaxMutationsPerFrame = 4;

    explicit CTelegramMutator(std::uint32_t seed) : m_random(seed) {}

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    std::vector<BYTE> Mutate(const std::vector<BYTE>& frame)
    {
        std::vector<BYTE> result = frame;
        const int count = Pick(1, MaxMutationsPerFrame);
        for (int i = 0; i < count && result.size() > FirstDataByte; ++i)
            MutateOnce(result);
        if (Pick(0, 7) != 0)
        {
            // Mostly an L field that fits the bytes there are, so the frame is checked whole.
            if (Pick(0, 3) != 0 && result.size() >= 9 && result.size() <= 261)
                result[1] = result[2] = static_cast<BYTE>(result.size() - 6);
            MendChecksum(result);
        }
        return result;
    }

private:
    static constexpr size_t FirstDataByte = 7;

    BYTE InterestingByte()
    {
        static const BYTE bytes[] = {0x00, 0x0F, 0x1F, 0x2F, 0x7C, 0xFC, 0xFD, 0xFB, 0xFF, 0x80, 0x8D, 0x0D, 0xC0};
        return Pick(0, 1) == 0 ? bytes[Pick(0, sizeof bytes - 1)] : static_cast<BYTE>(Pick(0, 255));
    }

    void MutateOnce(std::vector<BYTE>& frame)
    {
        const int last = static_cast<int>(frame.size()) - 1;
        const int at = Pick(static_cast<int>(FirstDataByte), last);
        switch (Pick(0, 5))
        {
        case 0:
            frame[at] = static_cast<BYTE>(frame[at] ^ (1 << Pick(0, 7)));
            break;
        case 1:
            frame[at] = InterestingByte();
            break;
        case 2:
            frame.insert(frame.begin() + at, InterestingByte());
            break;
        case 3:
            frame.erase(frame.begin() + at);
            break;
        case 4:
            frame[1] = frame[2] = static_cast<BYTE>(Pick(0, 255));
            break;
        default:
            frame.resize(at);
            break;
        }
    }

    // A checksum and stop byte after L bytes, when the frame reaches that far.
    static void MendChecksum(std::vector<BYTE>& frame)
    {
        if (frame.size() < 4)
            return;
        const size_t checksumAt = 4 + size_t{frame[1]};
        if (frame.size() < checksumAt + 2)
            return;
        BYTE sum = 0;
        for (size_t i = 4; i < checksumAt; ++i)
            sum = static_cast<BYTE>(sum + frame[i]);
        frame[checksumAt] = sum;
        frame[checksumAt + 1] = 0x16;
    }

    std::mt19937 m_random;
};
