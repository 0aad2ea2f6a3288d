/*
 * Commands live in one function-local static list, so registrations from other files' static
 * objects find it constructed whatever their order; Find returns the first case-insensitive match.
 */
#include "tools/opcclient/InteractiveCommand.h"

#include <strings.h>

namespace
{
std::vector<COpcCommand>& Table()
{
    static std::vector<COpcCommand> table;
    return table;
}
} // namespace

const COpcCommand* COpcCommandTable::Find(const std::string& name)
{
    for (const COpcCommand& command : Table())
        if (strcasecmp(command.name, name.c_str()) == 0)
            return &command;
    return nullptr;
}

const std::vector<COpcCommand>& COpcCommandTable::All()
{
    return Table();
}

void COpcCommandTable::Add(const COpcCommand& command)
{
    Table().push_back(command);
}
