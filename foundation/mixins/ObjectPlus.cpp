#include "foundation/mixins/ObjectPlus.h"

#include "foundation/mixins/ObjectTracker.h"

CObjectPlus::CObjectPlus()
{
    CObjectTracker::GetInstance().Add(this);
}

CObjectPlus::CObjectPlus(const CObjectPlus& other) : CObject(other)
{
    CObjectTracker::GetInstance().Add(this);
}

CObjectPlus::~CObjectPlus()
{
    try
    {
        CObjectTracker::GetInstance().Remove(this);
    }
    catch (...)
    {
        // A destructor cannot raise; an object that was never registered has nothing to remove.
    }
}
