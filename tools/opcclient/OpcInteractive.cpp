/*
 * Runs interactive commands by looking up the first word in COpcCommandTable and passing the
 * remaining words, with one COpcSession, to that command. Run reads stdin line by line. It skips
 * blank and '#' lines, stops at a case-insensitive "quit", and ends each answer with "end".
 * RunCommand runs one command that is already split into words and turns the outcome into an exit
 * code. Exceptions from either path are printed as "error: ..." lines rather than passed on.
 */
#include "tools/opcclient/OpcInteractive.h"

#include "tools/opcclient/OpcArguments.h"
#include "tools/opcclient/OpcSession.h"

#include <strings.h>

#include <exception>
#include <iostream>
#include <string>

namespace
{
void RunLine(COpcSession& session, const COpcArguments& words)
{
    const COpcCommand* command = COpcCommandTable::Find(words[0]);
    if (!command)
        throw COpcUsageError{"unknown command " + words[0]};
    command->run(session, COpcArguments(words.begin() + 1, words.end()));
}
} // namespace

int COpcInteractive::RunCommand(COpcConnection& connection, const COpcArguments& words)
{
    COpcSession session(connection);
    try
    {
        RunLine(session, words);
    }
    catch (const COpcUsageError& error)
    {
        session.Line("error: " + error.text);
        // Exit codes: 2 for a usage error, 1 for any other exception, 0 for success.
        return 2;
    }
    catch (const std::exception& error)
    {
        session.Line(std::string("error: ") + error.what());
        return 1;
    }
    return 0;
}

int COpcInteractive::Run(COpcConnection& connection)
{
    COpcSession session(connection);
    std::string line;
    while (std::getline(std::cin, line))
    {
        COpcArguments words;
        try
        {
            // Tokenizing happens inside the try, so a line the parser rejects is reported and the
            // loop goes on to the next line.
            words = COpcArgumentParser::Tokenize(line);
            if (words.empty() || words[0][0] == '#')
                continue;
            if (strcasecmp(words[0].c_str(), "quit") == 0)
                break;
            RunLine(session, words);
        }
        catch (const COpcUsageError& error)
        {
            session.Line("error: " + error.text);
        }
        catch (const std::exception& error)
        {
            session.Line(std::string("error: ") + error.what());
        }
        // Printed after every line that is not skipped, including failed ones, so the reader
        // always finds where an answer ends. The continue above bypasses it for blank and comment
        // lines.
        session.Line("end");
    }
    return 0;
}
