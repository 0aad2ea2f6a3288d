// What the master needs of a tag to write it: its write mode and template, and the
// pieces and step of the write under way (used under the channel lock). The tag leaf
// is one.
#pragma once

#include "mbus/master/MBusWriteRecord.h"
#include "platform/String.h"

#include <vector>

class CMBusTagWrite
{
public:
    // Longest piece of a write template, in hexadecimal digits.
    static constexpr int MaxWriteTemplatePiece = 300;
    static constexpr char WriteTemplatePieceSeparator = ':';

    // Every piece of the write template (at most two, joined by ':') has an even number
    // of hexadecimal digits, at most MaxWriteTemplatePiece; the empty template counts.
    bool IsWriteTemplateSendable() const;
    // One piece of a write template (or a mode-4 client text) can be sent.
    static bool IsSendableWritePiece(const CString& piece);

    // Configured fields.
    int writeMode = 0;
    CString writeTemplate;

    // Runtime state of a write, used under the channel lock.
    static constexpr int WriteTemplateNotParsed = -1;
    int writeTemplateState = WriteTemplateNotParsed; // or the number of pieces
    int writeStep = 0;                               // the piece to send next
    std::vector<CMBusWriteRecord> writeRecords;      // the pieces of the current write
};
