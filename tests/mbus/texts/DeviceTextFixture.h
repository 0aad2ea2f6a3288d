// A private copy of the device-text fixture folder (tests/mbus/devicetexts), so a test
// may edit or plant files, and an attribute source pointed at it.
#pragma once

#include "mbus/texts/MBusAttributeFunctions.h"
#include "tests/mbus/MBusTestSupport.h"
#include "tests/mbus/decoding/TestTelegramWalker.h"

#include <string>

class CDeviceTextFixture
{
public:
    CDeviceTextFixture()
    {
        const std::string source = SourceFolder() + "\\tests\\mbus\\devicetexts\\";
        for (const char* name : {"Vexmor.ini", "VexmorABB.ini"})
            CopyFileA((source + name).c_str(), m_folder.File(name).c_str(), FALSE);
    }

    // Ends in "\".
    std::string Folder() const { return m_folder.Path() + "\\"; }
    std::string File(const std::string& name) const { return m_folder.File(name); }

private:
    CTemporaryFolder m_folder;
};
