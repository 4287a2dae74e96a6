// The template management endpoints and the update feed, registered on the
// service's router by their own library (docsvc/manage). The service calls
// this once at start-up, after its own routes, when that library is built
// (the compile definition SELVARO_DOCSVC_HAS_MANAGE is set).
#pragma once

#include "http/router.h"
#include "service_options.h"
#include "store/template_store.h"

namespace docsvc {

void register_manage_routes(Router& router, TemplateStore& store, const ServiceOptions& options);

}  // namespace docsvc
