// Base of the class library's exceptions. They are thrown by value and caught by
// reference (catch (const CException&)); they are never returned.
#pragma once

#include "platform/Object.h"

#include <windows.h>

class CException : public virtual CObject
{
    DECLARE_DYNAMIC(CException)

public:
    // A readable description, e.g. for an error sink; never NULL.
    virtual const char* GetErrorText() const noexcept = 0;
};
