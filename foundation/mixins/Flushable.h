// Writes out changed state: Flush clears the dirty flag and writes; a failed write marks
// the object dirty again and is reported as false, so a caller never takes it for done.
#pragma once

#include "foundation/mixins/DirtyFlag.h"

class CFlushable : public virtual CDirtyFlag
{
public:
    // false when there was nothing to do or the write failed.
    bool Flush()
    {
        if (!SetDirty(false))
            return false;
        if (WriteOut())
            return true;
        MarkDirty();
        return false;
    }
    void MarkDirty() { SetDirty(true); }

protected:
    virtual bool WriteOut() = 0;
};
