#pragma once

// The protocol side in one include: URL resolution, which addresses a device may name, HTTP
// exchanges, SOAP actions and lookups of values in their answers.

#include "upnp/address_policy.h"
#include "upnp/cancel.h"
#include "upnp/constants.h"
#include "upnp/error.h"
#include "upnp/http.h"
#include "upnp/soap.h"
#include "upnp/url.h"
#include "upnp/xml.h"
#include "upnp/xml_lookup.h"
