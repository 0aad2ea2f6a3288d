// Damages configuration files the way hand edits and broken copies do: bytes flipped,
// inserted and deleted, lines cut, doubled and swapped. Deterministic for a seed.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Each Mutate call applies 1 to MaxMutationsPerFile random edits to a copy, and every choice comes
// from m_random, so the same seed and the same inputs give the same outputs.
class CConfigMutator
{
public:
    static constexpr int MaxMutationsPerFile = 4;

    explicit CConfigMutator(std::uint32_t seed) : m_random(seed) {}

    std::string Mutate(const std::string& text)
    {
        std::string result = text;
        const int count = Pick(1, MaxMutationsPerFile);
        for (int i = 0; i < count; ++i)
            MutateOnce(result);
        return result;
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    char AnyByte() { return static_cast<char>(Pick(0, 255)); }
    // Bytes that matter to the dialect come up more often than others.
    char InterestingByte()
    {
        static const char bytes[] = {',', '"', '\r', '\n', ' ', '\t', '\0', '.', ':', '-', '[', ']', '_', '\x1A'};
        // Half of the picks come from the list and the other half from all 256 byte values.
        return Pick(0, 1) == 0 ? bytes[Pick(0, sizeof(bytes) - 1)] : AnyByte();
    }

    // Each '\n' stays on its line, and the last line may have none, so JoinLines restores the text
    // exactly.
    static std::vector<std::string> SplitLines(const std::string& text)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size())
        {
            const size_t end = text.find('\n', start);
            const size_t stop = end == std::string::npos ? text.size() : end + 1;
            lines.push_back(text.substr(start, stop - start));
            start = stop;
        }
        return lines;
    }

    static std::string JoinLines(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines)
            text += line;
        return text;
    }

    void MutateOnce(std::string& text)
    {
        const int kind = Pick(0, 5);
        // Empty text has no position to pick, so one byte is added whatever kind was drawn.
        if (text.empty())
        {
            text.push_back(InterestingByte());
            return;
        }
        const size_t at = static_cast<size_t>(Pick(0, static_cast<int>(text.size()) - 1));
        if (kind == 0)
            text[at] = static_cast<char>(text[at] ^ (1 << Pick(0, 7)));
        else if (kind == 1)
            text.insert(at, 1, InterestingByte());
        else if (kind == 2)
            text.erase(at, static_cast<size_t>(Pick(1, 8)));
        else
        {
            std::vector<std::string> lines = SplitLines(text);
            const size_t line = static_cast<size_t>(Pick(0, static_cast<int>(lines.size()) - 1));
            // A cut can drop the line's '\n', which merges it with the next line when the text is
            // joined.
            if (kind == 3) // cut the line somewhere
                lines[line].resize(static_cast<size_t>(Pick(0, static_cast<int>(lines[line].size()))));
            else if (kind == 4) // double it
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(line), lines[line]);
            else // swap it with another
                std::swap(lines[line], lines[static_cast<size_t>(Pick(0, static_cast<int>(lines.size()) - 1))]);
            text = JoinLines(lines);
        }
    }

    std::mt19937 m_random;
};
