/*
 * Checks a tag's configured write template before a write by splitting it at the first ':' and
 * requiring each side to pass the piece test of even-length hexadecimal text within the length
 * limit.
 */
#include "mbus/master/MBusTagWrite.h"

#include "mbus/config/HexText.h"

bool CMBusTagWrite::IsWriteTemplateSendable() const
{
    // Only the first ':' splits, so any later separator stays inside the second piece.
    const int separator = writeTemplate.Find(WriteTemplatePieceSeparator);
    if (separator < 0)
        return IsSendableWritePiece(writeTemplate);
    return IsSendableWritePiece(writeTemplate.Left(separator)) && IsSendableWritePiece(writeTemplate.Mid(separator + 1));
}

bool CMBusTagWrite::IsSendableWritePiece(const CString& piece)
{
    return piece.GetLength() <= MaxWriteTemplatePiece && piece.GetLength() % 2 == 0 && IsHexText(piece);
}
