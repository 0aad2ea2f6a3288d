/*
 * Checks which write templates are sendable: hex digits in pairs in either case, pieces split by a
 * colon, an empty text, and up to 300 characters but not 302.
 */
#include "mbus/master/MBusTagWrite.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

TEST(MBusTagWrite, WriteTemplatesThatCanBeSent)
{
    const struct
    {
        std::string text;
        bool sendable;
    } cases[] = {
        {"", true},
        {"0413", true},
        {"0413:0c13", true},
        {std::string(300, 'A'), true},
        {std::string(302, 'A'), false},
        {"041", false},
        {"04G3", false},
        {"0413:0C1", false},
    };
    for (const auto& c : cases)
    {
        CMBusTagWrite tag;
        tag.writeTemplate = CString(std::string_view(c.text));
        EXPECT_EQ(tag.IsWriteTemplateSendable(), c.sendable) << c.text;
    }
}
