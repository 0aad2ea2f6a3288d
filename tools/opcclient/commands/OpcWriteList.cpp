/*
 * Builds the parallel arrays of a write: item handles resolved through the session, values parsed
 * from their "type:value" words, and, for sample writes, one OPCITEMVQT per item. Values and
 * Samples differ only in how many words each item takes.
 */
#include "tools/opcclient/commands/OpcWriteList.h"

#include "tools/opcclient/OpcArguments.h"
#include "tools/opcclient/OpcSession.h"

#include <string>

namespace
{
// Words per item for a value write.
constexpr size_t ValueWords = 2;
// Words per item for a sample write.
constexpr size_t SampleWords = 4;
} // namespace

COpcWriteList COpcWriteList::Values(COpcSession& session, const COpcArguments& args, size_t first, const char* command)
{
    return COpcWriteList(session, args, first, ValueWords, command, "<item> <type:value> pairs");
}

COpcWriteList COpcWriteList::Samples(COpcSession& session, const COpcArguments& args, size_t first,
                                     const char* command)
{
    return COpcWriteList(session, args, first, SampleWords, command, "<item> <type:value> <quality|-> <time|-> groups");
}

COpcWriteList::COpcWriteList(COpcSession& session, const COpcArguments& args, size_t first, size_t width,
                             const char* command, const char* shape)
{
    // With first 1 and width 2, {g1, a, i4:1, b} leaves three words, and 3 % 2 is not 0, so it
    // throws.
    if ((args.size() - first) % width != 0)
        throw COpcUsageError{std::string(command) + " takes " + shape};
    for (size_t i = first; i + width - 1 < args.size(); i += width)
    {
        m_handles.push_back(session.ItemHandle(args[0], args[i]));
        m_values.push_back(COpcArgumentParser::Value(args[i + 1]));
        if (width == SampleWords)
            AddSample(args[i + 2], args[i + 3]);
    }
    // The samples are given their values only after the loop, when m_values no longer grows, so
    // the VARIANT copies refer to its final elements.
    for (size_t i = 0; i < m_samples.size(); ++i)
        m_samples[i].vDataValue = m_values[i];
}

void COpcWriteList::AddSample(const std::string& quality, const std::string& time)
{
    OPCITEMVQT sample{};
    // "-" leaves the quality unspecified, with wQuality 0.
    sample.bQualitySpecified = quality != "-";
    sample.wQuality = sample.bQualitySpecified ? static_cast<WORD>(COpcArgumentParser::Number(quality)) : 0;
    sample.bTimeStampSpecified = time != "-";
    if (sample.bTimeStampSpecified)
        sample.ftTimeStamp = COpcArgumentParser::Time(time);
    m_samples.push_back(sample);
}
