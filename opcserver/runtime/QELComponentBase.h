// The runtime component as the nodes of its address space know it: they keep a link
// to it and ask it for the services of CAbstractComponent. Its lifecycle (settings,
// start, stop, configuration load) comes with the component itself.
#pragma once

#include "opcserver/runtime/AbstractComponent.h"

class CQELComponentBase : public virtual CAbstractComponent
{
};
