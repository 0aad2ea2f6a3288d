/*
 * Defined here, where CMBusLinkIo is complete, so the unique_ptr link member can be destroyed.
 */
#include "mbus/master/MBusChannelExchange.h"

#include "mbus/links/MBusLinkIo.h"

CMBusChannelExchange::CMBusChannelExchange() = default;

CMBusChannelExchange::~CMBusChannelExchange() = default;
