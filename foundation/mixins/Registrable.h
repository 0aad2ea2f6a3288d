// Loads and saves an object's settings by value name through the settings store. A
// value that is missing or of another type keeps the field as it is, so Load never
// resets first: defaults, or an earlier load, stay in force.
#pragma once

#include "platform/Object.h"

class CAbstractRegistry;

class CRegistrable : public virtual CObject
{
public:
    virtual void Load(CAbstractRegistry* store) = 0;
    virtual void Save(CAbstractRegistry* store) = 0;
};
