// "--name" flags and "--name value" options of the browse, property and item-IO
// commands; each is taken out of the words, so the rest are the positional ones.
#pragma once

#include "tools/opcclient/InteractiveCommand.h"

#include <optional>
#include <string>
#include <vector>

inline bool TakeDashFlag(COpcArguments& words, const char* name)
{
    for (auto word = words.begin(); word != words.end(); ++word)
        if (*word == name)
        {
            words.erase(word);
            return true;
        }
    return false;
}

inline std::optional<std::string> TakeDashOption(COpcArguments& words, const char* name)
{
    for (auto word = words.begin(); word != words.end(); ++word)
        if (*word == name)
        {
            if (word + 1 == words.end())
                throw COpcUsageError{std::string(name) + " needs a value"};
            std::string value = *(word + 1);
            words.erase(word, word + 2);
            return value;
        }
    return std::nullopt;
}

// "1,2,3" as numbers.
std::vector<unsigned long> NumberList(const std::string& text);
