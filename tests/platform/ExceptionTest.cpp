/*
 * Raises each exception kind through its throw helper and catches it as CException. The tests
 * check that the runtime class is exact, that it chains up to CException and CObject, and the
 * error text. They then check pairwise that no kind counts as another, and finally catch the COM
 * and Win32 kinds as their own types to read the stored codes. The cases table feeds both loop
 * tests.
 */
#include "platform/Exception.h"
#include "platform/InvalidArgException.h"
#include "platform/MemoryException.h"
#include "platform/OleException.h"
#include "platform/Win32Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
struct Case
{
    const char* name;
    std::function<void()> raise;
    const CRuntimeClass* runtimeClass;
    // Expected GetErrorText: a COM error shows its HRESULT in hex, and a Win32 error shows its
    // code in decimal.
    const char* text;
};

const Case cases[] = {
    {"invalid argument", [] { ThrowInvalidArgException(); }, RUNTIME_CLASS(CInvalidArgException), "Invalid argument."},
    {"failed check", [] { EnsureArgument(false); }, RUNTIME_CLASS(CInvalidArgException), "Invalid argument."},
    {"out of memory", [] { ThrowMemoryException(); }, RUNTIME_CLASS(CMemoryException), "Out of memory."},
    {"COM error", [] { ThrowOleException(E_FAIL); }, RUNTIME_CLASS(COleException), "COM error 0x80004005."},
    {"Win32 error", [] { ThrowWin32Exception(ERROR_FILE_NOT_FOUND); }, RUNTIME_CLASS(CWin32Exception),
     "Win32 error 2."},
    {"last Win32 error", [] { SetLastError(ERROR_ACCESS_DENIED); ThrowLastWin32Exception(); },
     RUNTIME_CLASS(CWin32Exception), "Win32 error 5."},
};

TEST(Exception, CaughtAsBaseWithRuntimeClassChainAndText)
{
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        try
        {
            c.raise();
            // Reached only if raise returned normally.
            ADD_FAILURE() << "nothing raised";
        }
        catch (const CException& exception)
        {
            EXPECT_EQ(exception.GetRuntimeClass(), c.runtimeClass);
            EXPECT_TRUE(exception.IsKindOf(c.runtimeClass));
            EXPECT_TRUE(exception.IsKindOf(RUNTIME_CLASS(CException)));
            EXPECT_TRUE(exception.IsKindOf(RUNTIME_CLASS(CObject)));
            EXPECT_STREQ(exception.GetErrorText(), c.text);
        }
    }
}

TEST(Exception, KindsAreDistinct)
{
    for (const Case& c : cases)
        for (const Case& other : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " / " + other.name);
            try
            {
                c.raise();
            }
            catch (const CException& exception)
            {
                // "invalid argument" and "failed check" share a class, so comparing classes rather
                // than case names keeps that pair counted as the same kind.
                EXPECT_EQ(exception.IsKindOf(other.runtimeClass), c.runtimeClass == other.runtimeClass);
            }
        }
}

TEST(Exception, CaughtAsOwnTypeWithItsCode)
{
    try
    {
        ThrowOleException(E_OUTOFMEMORY);
    }
    catch (const COleException& exception)
    {
        // m_sc keeps the HRESULT passed to the throw helper.
        EXPECT_EQ(exception.m_sc, E_OUTOFMEMORY);
    }
    try
    {
        ThrowWin32Exception(ERROR_NO_UNICODE_TRANSLATION);
    }
    catch (const CWin32Exception& exception)
    {
        EXPECT_EQ(exception.m_error, static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    }
    EXPECT_THROW(ThrowInvalidArgException(), CInvalidArgException);
    EXPECT_THROW(ThrowMemoryException(), CMemoryException);
    // A passing check raises nothing.
    EXPECT_NO_THROW(EnsureArgument(true));
}
} // namespace
