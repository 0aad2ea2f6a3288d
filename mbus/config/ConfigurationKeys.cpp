/*
 * Builds both keys with one joiner over two columns of the row.
 */
#include "mbus/config/ConfigurationKeys.h"

#include "mbus/config/ConfigurationColumns.h"
#include "mbus/config/RowFields.h"

namespace
{
CString JoinKey(const CString& prefix, const CString& name)
{
    // Area "A" and channel "C" give "A_C"; an empty area gives "C" alone.
    return prefix.IsEmpty() ? name : prefix + "_" + name;
}
} // namespace

CString MakeChannelKey(const CStringArray& row)
{
    return JoinKey(FieldText(row, ConfigColumn::Area), FieldText(row, ConfigColumn::Channel));
}

CString MakeDeviceKey(const CStringArray& row)
{
    return JoinKey(FieldText(row, ConfigColumn::Group), FieldText(row, ConfigColumn::Device));
}
